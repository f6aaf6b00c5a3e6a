#include "fetch/ftp_announced_size.h"

#include <cctype>
#include <limits>

namespace fetch {
namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

// Reads `digits` (all of them digits) into `value`; false when the number needs over 64 bits.
bool ParseSize(std::string_view digits, uint64_t& value) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  value = 0;
  for (char c : digits) {
    const uint64_t d = static_cast<uint64_t>(c - '0');
    if (value > (kMax - d) / 10) return false;
    value = value * 10 + d;
  }
  return true;
}

}  // namespace

uint64_t AnnouncedSize(std::string_view reply_line) {
  for (size_t open = reply_line.find('('); open != std::string_view::npos;
       open = reply_line.find('(', open + 1)) {
    size_t end = open + 1;
    while (end < reply_line.size() && IsDigit(reply_line[end])) ++end;
    const std::string_view digits = reply_line.substr(open + 1, end - open - 1);
    uint64_t size = 0;
    if (!digits.empty() && StartsWithNoCase(reply_line.substr(end), " bytes)") &&
        ParseSize(digits, size))
      return size;
  }
  return 0;
}

}  // namespace fetch
