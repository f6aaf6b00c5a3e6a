#include "net/socket_test_access.h"

namespace net {

// Socket's friend: the one way in to the members that net/socket_test_access.h offers.
struct SocketTestAccess {
  static int Open(Socket& s, int family) noexcept { return s.Open(family); }
  static int Bind(Socket& s, const Address& at) noexcept { return s.Bind(at); }
  static int ListenErrno(Socket& s, const Address& at, int backlog, bool v6_only) noexcept {
    return s.ListenErrno(at, backlog, v6_only);
  }
  static int AcceptErrno(Socket& s, Socket& out, Address* peer) noexcept {
    return s.AcceptErrno(out, peer);
  }
  static int AcceptErrno(Socket& s, Socket& out, sockaddr_in* peer) noexcept {
    return s.AcceptErrno(out, peer);
  }
  static Socket::ConnectResult ConnectOpened(Socket& s, const Address& to, Millis limit) {
    return s.ConnectOpened(to, limit);
  }
  static int ConnectErrno(const Socket& s) noexcept { return s.ConnectErrno(); }
  static sockaddr_in LocalAddress(const Socket& s) { return s.LocalAddress(); }
  static sockaddr_in PeerAddress(const Socket& s) { return s.PeerAddress(); }
  static std::optional<sockaddr_in> LocalAddressIfAny(const Socket& s) noexcept {
    return s.LocalAddressIfAny();
  }
  static std::optional<sockaddr_in> PeerAddressIfAny(const Socket& s) noexcept {
    return s.PeerAddressIfAny();
  }
};

namespace test_access {

int Open(Socket& socket, int family) noexcept {
  return SocketTestAccess::Open(socket, family);
}

int Bind(Socket& socket, const Address& at) noexcept {
  return SocketTestAccess::Bind(socket, at);
}

int Bind(Socket& socket, in_addr addr, uint16_t port) noexcept {
  return SocketTestAccess::Bind(socket, Address(addr, port));
}

int ListenErrno(Socket& socket, const Address& at, int backlog, bool v6_only) noexcept {
  return SocketTestAccess::ListenErrno(socket, at, backlog, v6_only);
}

int ListenErrno(Socket& socket, in_addr addr, uint16_t port, int backlog) noexcept {
  return SocketTestAccess::ListenErrno(socket, Address(addr, port), backlog, true);
}

int AcceptErrno(Socket& listener, Socket& out, Address* peer) noexcept {
  return SocketTestAccess::AcceptErrno(listener, out, peer);
}

int AcceptErrno(Socket& listener, Socket& out, sockaddr_in* peer) noexcept {
  return SocketTestAccess::AcceptErrno(listener, out, peer);
}

Socket::ConnectResult ConnectOpened(Socket& socket, const Address& to, Millis limit) {
  return SocketTestAccess::ConnectOpened(socket, to, limit);
}

Socket::ConnectResult ConnectOpened(Socket& socket, in_addr addr, uint16_t port, Millis limit) {
  return SocketTestAccess::ConnectOpened(socket, Address(addr, port), limit);
}

int ConnectErrno(const Socket& socket) noexcept {
  return SocketTestAccess::ConnectErrno(socket);
}

sockaddr_in LocalAddress(const Socket& socket) {
  return SocketTestAccess::LocalAddress(socket);
}

sockaddr_in PeerAddress(const Socket& socket) {
  return SocketTestAccess::PeerAddress(socket);
}

std::optional<sockaddr_in> LocalAddressIfAny(const Socket& socket) noexcept {
  return SocketTestAccess::LocalAddressIfAny(socket);
}

std::optional<sockaddr_in> PeerAddressIfAny(const Socket& socket) noexcept {
  return SocketTestAccess::PeerAddressIfAny(socket);
}

}  // namespace test_access
}  // namespace net
