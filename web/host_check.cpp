#include "web/host_check.h"

#include <algorithm>
#include <cctype>

namespace web {
namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool IsPort(std::string_view text) {
  return !text.empty() && text.size() <= 5 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string HostName(std::string_view header) {
  std::string_view name;
  if (!header.empty() && header.front() == '[') {
    const size_t close = header.find(']');
    if (close == std::string_view::npos) return {};
    name = header.substr(1, close - 1);
    const std::string_view rest = header.substr(close + 1);
    if (!rest.empty() && (rest.front() != ':' || !IsPort(rest.substr(1)))) return {};
  } else {
    const size_t colon = header.find(':');
    name = header.substr(0, colon);
    if (colon != std::string_view::npos && !IsPort(header.substr(colon + 1))) return {};
  }
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  for (char c : name) {
    if (static_cast<unsigned char>(c) <= ' ' || c == '/' || c == '@' || c == '[' || c == ']')
      return {};
  }
  return Lower(name);
}

bool HostAllowed(std::string_view header, const std::vector<std::string>& names) {
  const std::string name = HostName(header);
  if (name.empty()) return false;
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& allowed) { return Lower(allowed) == name; });
}

}  // namespace web
