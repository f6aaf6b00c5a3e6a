// The socket's members that only the tests and the benchmarks call: the errno-returning steps
// that net/ builds its own calls from (open, bind, listen, accept, connect on an opened socket),
// and the IPv4 forms of the endpoints. Program code answers through Socket's own calls instead,
// so nothing outside tests/ and bench/ includes this header (scripts/check_errors.sh).
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <optional>

#include "net/address.h"
#include "net/socket.h"

namespace net::test_access {

// Opens a fresh socket of `family`, closing the one held: 0 or the errno of socket().
int Open(Socket& socket, int family = AF_INET) noexcept;
// Binds (opening a socket of the address's family first when none is held); port 0: the system
// picks. 0 or the errno of the step that failed; the socket stays open.
int Bind(Socket& socket, const Address& at) noexcept;
int Bind(Socket& socket, in_addr addr, uint16_t port) noexcept;
// Socket::TryListen as 0 or the errno of the step that failed.
int ListenErrno(Socket& socket, const Address& at, int backlog, bool v6_only = true) noexcept;
int ListenErrno(Socket& socket, in_addr addr, uint16_t port, int backlog) noexcept;
// One accept without waiting: 0 with `out` holding the connection, or the errno (EAGAIN: none
// waits).
int AcceptErrno(Socket& listener, Socket& out, Address* peer) noexcept;
int AcceptErrno(Socket& listener, Socket& out, sockaddr_in* peer = nullptr) noexcept;
// Connect on the socket held, opened beforehand with Open or Bind (closed: ESockError 10038).
Socket::ConnectResult ConnectOpened(Socket& socket, const Address& to, Millis limit);
Socket::ConnectResult ConnectOpened(Socket& socket, in_addr addr, uint16_t port, Millis limit);
// errno of the last Connect that gave kFailed (ETIMEDOUT for kTimedOut).
int ConnectErrno(const Socket& socket) noexcept;
// The endpoints of an IPv4 socket (an IPv6 one gives ESockError 10047, or empty).
sockaddr_in LocalAddress(const Socket& socket);
sockaddr_in PeerAddress(const Socket& socket);
std::optional<sockaddr_in> LocalAddressIfAny(const Socket& socket) noexcept;
std::optional<sockaddr_in> PeerAddressIfAny(const Socket& socket) noexcept;

}  // namespace net::test_access
