#include "fetch/port_argument.h"

#include <arpa/inet.h>

namespace fetch {

std::string PortArgument(in_addr addr, uint16_t port) {
  const uint32_t a = ntohl(addr.s_addr);
  return std::to_string(a >> 24) + "," + std::to_string((a >> 16) & 0xff) + "," +
         std::to_string((a >> 8) & 0xff) + "," + std::to_string(a & 0xff) + "," +
         std::to_string(port >> 8) + "," + std::to_string(port & 0xff);
}

std::string DataPortCommand(const net::Address& data) {
  if (!data.IsIpv6()) return "PORT " + PortArgument(data.Ipv4(), data.Port());
  return "EPRT |2|" + data.Text() + "|" + std::to_string(data.Port()) + "|";
}

}  // namespace fetch
