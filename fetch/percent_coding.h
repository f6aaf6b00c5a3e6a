// Percent-encoding (RFC 3986 section 2.1) of the bytes an HTTP request line cannot carry, and
// the decoding of FTP URL parts (RFC 1738 section 3.2.2). Pure; header only, so that the queue
// can decode its entries without linking the clients.
#pragma once

#include <string>
#include <string_view>

namespace fetch {

inline int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether `s` holds "%" and two hex digits at `at`.
inline bool IsPercentTriplet(std::string_view s, size_t at) {
  return at + 2 < s.size() && s[at] == '%' && HexValue(s[at + 1]) >= 0 && HexValue(s[at + 2]) >= 0;
}

// `target` with every byte outside printable ASCII (blank, control bytes, 0x7F and up) written
// as "%XX", and a "%" that starts no "%XX" written as "%25"; an existing "%XX" stays as it is.
inline std::string PercentEncodeRequestTarget(std::string_view target) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(target.size());
  for (size_t i = 0; i < target.size(); ++i) {
    const auto b = static_cast<unsigned char>(target[i]);
    const bool lone_percent = b == '%' && !IsPercentTriplet(target, i);
    if (b > 0x20 && b < 0x7F && !lone_percent) {
      out += static_cast<char>(b);
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    }
  }
  return out;
}

// `s` with every "%XX" replaced by its byte; a "%" without two hex digits stays as it is.
inline std::string PercentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (IsPercentTriplet(s, i)) {
      out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace fetch
