// The command that names the client's data port to an FTP server: PORT (RFC 959) for IPv4,
// EPRT (RFC 2428) for IPv6. Pure.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>

#include "net/address.h"

namespace fetch {

// "h1,h2,h3,h4,p1,p2": the four bytes of `addr` (network order, as in sockaddr_in) and the high
// and low byte of `port` (host order).
std::string PortArgument(in_addr addr, uint16_t port);

// "PORT " and PortArgument for an IPv4 `data` address; "EPRT |2|address|port|" for an IPv6 one.
std::string DataPortCommand(const net::Address& data);

}  // namespace fetch
