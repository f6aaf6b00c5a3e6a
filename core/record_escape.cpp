#include "core/record_escape.h"

#include <cstdio>

#include "core/hidden_code_points.h"
#include "core/utf8.h"

namespace core {

std::string EscapeForRecord(std::string_view text, bool backslash) {
  std::string out;
  out.reserve(text.size());
  char hex[16];
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b == '\\' && backslash) {
      out += "\\\\";
      ++i;
    } else if (b < 0x20 || b == 0x7F) {
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
      ++i;
    } else if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
    } else if (const size_t len = Utf8SequenceLength(text, i); len == 0) {
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
      ++i;
    } else {
      const char32_t c = DecodeUtf8At(text, i, len);
      if (IsHiddenCodePoint(c)) {
        std::snprintf(hex, sizeof hex, "\\u{%04X}", static_cast<unsigned>(c));
        out += hex;
      } else {
        out.append(text.substr(i, len));
      }
      i += len;
    }
  }
  return out;
}

}  // namespace core
