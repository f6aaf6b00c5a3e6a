#include "settings/ini_line.h"

namespace settings {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsQuoted(std::string_view s) {
  return s.size() >= 2 && s.front() == s.back() && (s.front() == '"' || s.front() == '\'');
}

}  // namespace

IniLine ParseIniLine(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  line = Trim(line);
  IniLine out;
  if (!line.empty() && line.front() == '[') {
    std::string_view name = line.substr(1);
    name = name.substr(0, name.find(']'));
    out.kind = IniLine::Kind::kSection;
    out.name = Trim(name);
    return out;
  }
  size_t eq = line.find('=');
  if (eq == std::string_view::npos) return out;
  out.kind = IniLine::Kind::kKey;
  out.name = Trim(line.substr(0, eq));
  // What a C-string interface would see of a value holding a NUL.
  std::string_view value = line.substr(eq + 1);
  out.value = Trim(value.substr(0, value.find('\0')));
  return out;
}

std::string UnquoteValue(std::string_view value) {
  if (IsQuoted(value)) value = value.substr(1, value.size() - 2);
  return std::string(value.substr(0, kMaxValueLength));
}

bool NamesEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

bool IsBlankLine(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return Trim(line).empty();
}

bool ValueReadsBack(std::string_view value) {
  if (value.size() > kMaxValueLength) return false;
  if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) return false;
  if (!value.empty() && (IsBlank(value.front()) || IsBlank(value.back()))) return false;
  return !IsQuoted(value);
}

}  // namespace settings
