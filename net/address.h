// An IPv4 or IPv6 socket address (address and port), as the system's calls take and give it.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <string>

namespace net {

class Address {
 public:
  Address();  // 0.0.0.0, port 0
  Address(in_addr addr, uint16_t port);
  Address(const in6_addr& addr, uint16_t port);
  // From what the system gave; an IPv4-mapped IPv6 address ("::ffff:1.2.3.4") becomes the IPv4
  // address it carries, so that a peer reads and compares the same over either family.
  // nullopt for a family other than these two.
  static std::optional<Address> From(const sockaddr* sa, socklen_t len);
  // A numeric address of either family ("127.0.0.1", "::1"); nullopt for anything else, names
  // and bracketed forms included.
  static std::optional<Address> Parse(const std::string& text, uint16_t port = 0);
  static Address Loopback(int family, uint16_t port = 0);
  static Address Any(int family, uint16_t port = 0);

  int Family() const { return storage_.ss_family; }
  bool IsIpv6() const { return Family() == AF_INET6; }
  uint16_t Port() const;
  Address WithPort(uint16_t port) const;
  // The IPv4 address; only for an IPv4 address.
  in_addr Ipv4() const;

  // The address alone: "127.0.0.1", "::1".
  std::string Text() const;
  // With the port: "127.0.0.1:80", "[::1]:80".
  std::string TextWithPort() const;

  // The same address, the port aside.
  bool SameHost(const Address& other) const;

  const sockaddr* Raw() const { return reinterpret_cast<const sockaddr*>(&storage_); }
  socklen_t RawLength() const;

 private:
  sockaddr_storage storage_{};
};

}  // namespace net
