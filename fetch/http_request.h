// The bytes of the GET request that asks for one path. Pure.
#pragma once

#include <string>

namespace fetch {

struct HttpRequestInfo {
  std::string path;     // sent as it stands
  std::string host;     // without a port; the Host line is left out when empty
  std::string program;  // User-Agent, left out when empty
  std::string mail;     // From, left out when empty
  std::string cookie;   // left out when empty
};

// The GET request, every line ended by CR LF, closed by an empty line; a line whose value is
// empty is left out, except for the path.
std::string BuildHttpRequest(const HttpRequestInfo& info);

}  // namespace fetch
