// IPv6 literals in a URL's host part: "[::1]" and "[::1]:8080" (RFC 3986 section 3.2.2). The
// brackets stay with the host where the host is written back (the Host line, a URL); they go
// only for the name lookup and TLS. Pure.
#pragma once

#include <string>
#include <string_view>

namespace fetch {

// Where the ":" before the port stands in `host_and_port`, or npos: after the "]" of a
// bracketed literal, else the first ":".
size_t PortColon(std::string_view host_and_port);

// The address inside the brackets of an IPv6 literal ("[::1]" gives "::1"); any other host as
// it stands.
std::string BareHost(std::string_view host);

}  // namespace fetch
