#include "net/address.h"

#include <arpa/inet.h>

#include <cstring>

namespace net {
namespace {

const sockaddr_in& V4(const sockaddr_storage& s) {
  return reinterpret_cast<const sockaddr_in&>(s);
}
const sockaddr_in6& V6(const sockaddr_storage& s) {
  return reinterpret_cast<const sockaddr_in6&>(s);
}

}  // namespace

Address::Address() : Address(in_addr{}, 0) {}

Address::Address(in_addr addr, uint16_t port) {
  auto& sa = reinterpret_cast<sockaddr_in&>(storage_);
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr = addr;
}

Address::Address(const in6_addr& addr, uint16_t port) {
  auto& sa = reinterpret_cast<sockaddr_in6&>(storage_);
  sa.sin6_family = AF_INET6;
  sa.sin6_port = htons(port);
  sa.sin6_addr = addr;
}

std::optional<Address> Address::From(const sockaddr* sa, socklen_t len) {
  if (!sa) return std::nullopt;
  if (sa->sa_family == AF_INET && len >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(sa);
    return Address(v4->sin_addr, ntohs(v4->sin_port));
  }
  if (sa->sa_family != AF_INET6 || len < static_cast<socklen_t>(sizeof(sockaddr_in6)))
    return std::nullopt;
  const auto* v6 = reinterpret_cast<const sockaddr_in6*>(sa);
  if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) {
    in_addr v4{};
    std::memcpy(&v4, v6->sin6_addr.s6_addr + 12, sizeof v4);
    return Address(v4, ntohs(v6->sin6_port));
  }
  Address a(v6->sin6_addr, ntohs(v6->sin6_port));
  reinterpret_cast<sockaddr_in6&>(a.storage_).sin6_scope_id = v6->sin6_scope_id;
  return a;
}

std::optional<Address> Address::Parse(const std::string& text, uint16_t port) {
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return Address(v4, port);
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) return Address(v6, port);
  return std::nullopt;
}

Address Address::Loopback(int family, uint16_t port) {
  if (family == AF_INET6) return Address(in6addr_loopback, port);
  in_addr v4{};
  v4.s_addr = htonl(INADDR_LOOPBACK);
  return Address(v4, port);
}

Address Address::Any(int family, uint16_t port) {
  if (family == AF_INET6) return Address(in6addr_any, port);
  in_addr v4{};
  v4.s_addr = htonl(INADDR_ANY);
  return Address(v4, port);
}

uint16_t Address::Port() const {
  return ntohs(IsIpv6() ? V6(storage_).sin6_port : V4(storage_).sin_port);
}

Address Address::WithPort(uint16_t port) const {
  Address a = *this;
  if (IsIpv6())
    reinterpret_cast<sockaddr_in6&>(a.storage_).sin6_port = htons(port);
  else
    reinterpret_cast<sockaddr_in&>(a.storage_).sin_port = htons(port);
  return a;
}

in_addr Address::Ipv4() const {
  return IsIpv6() ? in_addr{} : V4(storage_).sin_addr;
}

std::string Address::Text() const {
  char text[INET6_ADDRSTRLEN] = {};
  if (IsIpv6())
    inet_ntop(AF_INET6, &V6(storage_).sin6_addr, text, sizeof text);
  else
    inet_ntop(AF_INET, &V4(storage_).sin_addr, text, sizeof text);
  return text;
}

std::string Address::TextWithPort() const {
  const std::string host = IsIpv6() ? "[" + Text() + "]" : Text();
  return host + ":" + std::to_string(Port());
}

bool Address::SameHost(const Address& other) const {
  if (Family() != other.Family()) return false;
  if (IsIpv6())
    return std::memcmp(&V6(storage_).sin6_addr, &V6(other.storage_).sin6_addr, sizeof(in6_addr)) ==
           0;
  return V4(storage_).sin_addr.s_addr == V4(other.storage_).sin_addr.s_addr;
}

socklen_t Address::RawLength() const {
  return IsIpv6() ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

}  // namespace net
