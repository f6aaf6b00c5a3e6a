// The bytes of the GET request that asks for one path. Pure.
#pragma once

#include <cstdint>
#include <string>

namespace fetch {

struct HttpRequestInfo {
  std::string path;     // sent as it stands
  std::string host;     // the Host line is left out when empty
  int32_t port = 80;    // named in the Host line unless it is 80
  std::string program;  // User-Agent, left out when empty
  std::string mail;     // From, left out when empty
  std::string cookie;   // left out when empty
};

// The GET request, every line ended by CR LF, closed by an empty line; a line whose value is
// empty is left out, except for the path. The Host line names a port other than 80 (RFC 7230
// section 5.4), so that a server that builds an absolute redirect from it points back here.
std::string BuildHttpRequest(const HttpRequestInfo& info);

}  // namespace fetch
