#include "fetch/ip_literal.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace fetch {
namespace {

// The length of the bracketed IPv6 literal that starts `text`, its brackets included; 0 when
// it starts with none.
size_t LiteralLength(std::string_view text) {
  if (text.empty() || text[0] != '[') return 0;
  const size_t close = text.find(']');
  if (close == std::string_view::npos) return 0;
  const std::string inside(text.substr(1, close - 1));
  in6_addr addr{};
  return inet_pton(AF_INET6, inside.c_str(), &addr) == 1 ? close + 1 : 0;
}

}  // namespace

size_t PortColon(std::string_view host_and_port) {
  const size_t literal = LiteralLength(host_and_port);
  if (literal == 0) return host_and_port.find(':');
  return host_and_port.size() > literal && host_and_port[literal] == ':' ? literal
                                                                         : std::string_view::npos;
}

std::string BareHost(std::string_view host) {
  const size_t literal = LiteralLength(host);
  if (literal == 0 || literal != host.size()) return std::string(host);
  return std::string(host.substr(1, literal - 2));
}

}  // namespace fetch
