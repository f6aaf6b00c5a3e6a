// The argument of the FTP PORT command (RFC 959): the data port's address and port as six
// decimal numbers separated by commas. Pure.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>

namespace fetch {

// "h1,h2,h3,h4,p1,p2": the four bytes of `addr` (network order, as in sockaddr_in) and the high
// and low byte of `port` (host order).
std::string PortArgument(in_addr addr, uint16_t port);

}  // namespace fetch
