// Reading an http URL (or a redirect target) into host, port, path and whether it goes over
// TLS. Pure functions over text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace fetch {

struct HttpTarget {
  std::string host;  // as written, an IPv6 literal in its brackets
  int32_t port = 0;  // as written; the caller refuses what no socket can reach
  std::string path;
  bool tls = false;  // an https URL, or one that keeps the scheme of an https request
};

// Longest path sent; a longer one is cut.
inline constexpr size_t kMaxHttpPath = 256;

// Reads `url` starting from the host, port and TLS of the request before it (port 0: none yet);
// a URL without any ":" keeps all three. The scheme "https" (any letter case) gives TLS on port
// 443 when `https` is on. After a TLS request (`tls`), only the scheme "http" leaves TLS; a text
// before the first ":" that is no scheme (RFC 3986: a letter, then letters, digits, "+", "-",
// ".") keeps TLS and gives port 443 (a port the URL names still counts). Throws core::Error "Empty
// URL", or "HTTP Secure Socket is not supported" for https while `https` is off, and
// core::EConvertError for a port text that is no number.
HttpTarget ReadHttpUrl(std::string_view url, const std::string& host, int32_t port,
                       bool tls = false, bool https = false);

// The next URL for a redirect's Location value, which answers `request`: the value read as a
// URI reference against the request's URL (blanks around it dropped), so a relative one keeps
// the request's scheme, host and port; the fragment ("#...") is dropped.
std::string RedirectUrl(const std::string& location, const HttpTarget& request);

}  // namespace fetch
