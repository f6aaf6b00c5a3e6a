// Reading an http URL (or a redirect target) into host, port and path. Pure functions over
// text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace fetch {

struct HttpTarget {
  std::string host;
  int32_t port = 0;  // as written; the caller refuses what no socket can reach
  std::string path;
};

// Longest path sent; a longer one is cut.
inline constexpr size_t kMaxHttpPath = 256;

// Reads `url` starting from the host and port of the request before it (port 0: none yet).
// Throws core::Error "Empty URL" or "HTTP Secure Socket is not supported", and
// core::EConvertError for a port text that is no number.
HttpTarget ReadHttpUrl(std::string_view url, const std::string& host, int32_t port);

// The next URL for a redirect's Location value, which answers `request`: a value without any
// "/" names a file on the same host (port 80); one that starts with a "." or ".." segment is
// resolved against the request's path on its host and port; any other is read as it stands.
std::string RedirectUrl(const std::string& location, const HttpTarget& request);

}  // namespace fetch
