// A non-blocking TCP socket over IPv4 or IPv6 that owns its descriptor and does every wait through
// its Waiter: each operation is tried first and waits only when the socket would block. Not
// thread-safe, except Shutdown (see there); the Waiter must outlive the socket. A system call
// that fails for lack of descriptors or memory here (EMFILE, ENFILE, ENOBUFS, ENOMEM) throws
// core::ELocalShortage instead of ESockError.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/answer.h"
#include "core/unique_fd.h"
#include "net/address.h"
#include "net/progress_limit.h"
#include "net/waiter.h"

namespace net {

class Socket {
 public:
  explicit Socket(Waiter& waiter = PollWaiter());
  // Takes a connected non-blocking descriptor.
  explicit Socket(core::UniqueFd fd, Waiter& waiter = PollWaiter());
  ~Socket();
  Socket(Socket&& other) noexcept;  // takes the descriptor and the waiter
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  enum class ConnectResult { kConnected, kFailed, kTimedOut };

  // Opens a socket and connects. Refused, unreachable or a system time-out give kFailed (the
  // system's words in ConnectFailureText()); no answer within `limit` gives kTimedOut. An immediate
  // error of the system calls (socket() or connect() itself) throws ESockError with its Windows
  // Sockets number.
  ConnectResult Connect(const Address& to, Millis limit);
  ConnectResult Connect(in_addr addr, uint16_t port, Millis limit);
  // Connect to each address in turn until one answers, all within `limit`: each gets an even
  // share of the time left, so that one that never answers leaves time for the next. The
  // result and ConnectFailureText are those of the last one tried. An error of the system calls for
  // one address (no IPv6 here, say) passes on to the next; for the last one it throws as
  // Connect does. An empty list gives kFailed.
  ConnectResult ConnectFirst(const std::vector<Address>& to, Millis limit);
  // Why the last Connect gave kFailed (or kTimedOut), in the system's words ("Connection
  // refused").
  std::string ConnectFailureText() const;

  // Sends all bytes (MSG_NOSIGNAL). Throws ESockError on a socket error, ESockTimeout when no
  // byte could be sent within `idle_limit`.
  void SendAll(std::string_view data, Millis idle_limit);

  // Waits for data and reads at most `max` bytes (callers pass at most 64 KiB). Returns 0 when
  // the peer closed (ENOTCONN counts as a close) or the socket was closed during the wait.
  // Throws ESockError on a socket error (a reset gives 10054), ESockTimeout when nothing
  // arrived within `idle_limit`.
  size_t Read(char* buf, size_t max, Millis idle_limit);

  // Read's twin for bodies that go to a file: moves at most `max` bytes from the socket into
  // the pipe `pipe_fd` (empty on entry) without copying them through user space. Same waits,
  // results and errors as Read.
  size_t SpliceTo(int pipe_fd, size_t max, Millis idle_limit);

  // Read and SpliceTo under a progress limit in place of the idle limit: the wait throws
  // ESockTimeout at limit.Deadline(), and the bytes moved count towards the limit.
  size_t Read(char* buf, size_t max, ProgressLimit& limit);
  size_t SpliceTo(int pipe_fd, size_t max, ProgressLimit& limit);

  // Reads and drops what is waiting now, at most `max` bytes, without waiting. Errors ignored.
  void DropPending(size_t max);

  // Waits until the peer has closed its side (or reset), reading and dropping whatever it sends
  // meanwhile. False when `limit` passed first.
  bool AwaitPeerClose(Millis limit);

  // Opens a fresh IPv4 socket that is neither bound nor listening, closing the one held: done,
  // or why the system gave no socket, in its words.
  core::Answer<> TryOpen();
  // Binds with SO_REUSEADDR (opening a socket of the address's family first when none is held),
  // then listens: done, or why not in the system's words ("Address already in use"), with
  // kDenied where the system refused the port to this process (EACCES, EPERM), which no retry
  // mends. The socket stays open, unbound or not listening, on failure. An IPv6 address takes
  // IPv6 connections only when `v6_only`; without it, "::" takes IPv4 ones too (their peers
  // read as IPv4 addresses).
  enum class ListenRefusal { kOther, kDenied };
  using ListenAnswer = core::Answer<void, ListenRefusal>;
  ListenAnswer TryListen(const Address& at, int backlog, bool v6_only = true);
  ListenAnswer TryListen(in_addr addr, uint16_t port, int backlog);
  // TryListen that closes the socket and throws ESockError on failure; without an address, on
  // all local IPv4 addresses.
  void Listen(const Address& at, int backlog);
  void Listen(uint16_t port, int backlog);

  // Waits for one connection and accepts it. Throws ESockError on failure, ESockTimeout when none
  // came within `limit`.
  Socket Accept(Millis limit);
  // Accepts a connection that is waiting now, without waiting: the connection (with this
  // socket's waiter), or nullopt when none waits. With `peer`, the peer's address comes with it
  // (as a sockaddr_in: zeroed for a peer that is no IPv4 one). A connection that went away
  // before it was taken (and an interrupted call) is passed over for the next. Fails as Accept
  // does: a shortage throws core::ELocalShortage, any other error ESockError (a closed socket
  // 10038).
  std::optional<Socket> AcceptWaiting(Address* peer);
  std::optional<Socket> AcceptWaiting(sockaddr_in* peer = nullptr);

  // This end's and the peer's address, of either family. Throw ESockError.
  Address LocalEndpoint() const;
  Address PeerEndpoint() const;
  // The same, empty where those throw: a socket closed, or one whose peer is gone already.
  std::optional<Address> LocalEndpointIfAny() const noexcept;
  std::optional<Address> PeerEndpointIfAny() const noexcept;

  // Shuts both directions down: a wait on the socket in another thread wakes and its next
  // operation sees the end. Safe to call from another thread while the owner waits, as long as
  // the owner does not close the socket meanwhile. Errors ignored.
  void Shutdown() const noexcept;
  // Whether bytes (or the peer's close) wait to be read now; safe beside the owner as Shutdown
  // is. False for a closed socket.
  bool InputWaiting() const noexcept;

  // Makes the descriptor blocking: operations then wait in the kernel, without the waiter and
  // without their limits, and a wait in the kernel ends after `limit` with nothing, as for a
  // non-blocking socket (AcceptWaiting: nullopt); for threads that block in accept and end when
  // no connection came for a while. Done, or why not in the system's words.
  core::Answer<> TrySetBlocking(Millis limit);

  bool IsOpen() const { return fd_.Valid(); }
  int Fd() const { return fd_.Get(); }
  // Cancels a wait in progress on this socket, then closes it. Harmless when closed.
  void Close();
  // Gives the descriptor up without closing it; the socket is closed afterwards.
  core::UniqueFd Release() noexcept;

  // Close, also from a handler that a wait of this socket runs, after which that wait and every
  // later call (Connect and Listen too) throw ESockError 10053, "Software caused connection
  // abort", until Rearm(). Harmless when closed.
  void Abort();
  void Rearm() { aborted_ = false; }
  bool Aborted() const { return aborted_; }

 private:
  // The steps the calls above are made of, answering 0 or an errno, and the IPv4 forms of the
  // endpoints. Only net/ itself calls them, and the tests and the benchmarks through
  // net/socket_test_access.h.
  friend struct SocketTestAccess;
  friend bool HasIpv6() noexcept;

  // Opens a fresh socket of `family` (AF_INET or AF_INET6) that is neither bound nor
  // listening, closing the one held. Returns 0 or the errno of socket().
  int Open(int family = AF_INET) noexcept;
  // Binds the open socket (opening one of the address's family first when none is held) to
  // `at` (port 0: the system picks). Returns 0 or the errno of the step that failed; the socket
  // stays open.
  int Bind(const Address& at) noexcept;
  // TryListen's steps: 0 or the errno of the step that failed.
  int ListenErrno(const Address& at, int backlog, bool v6_only = true) noexcept;
  // AcceptWaiting's one accept: 0 with `out` holding the connection, or the errno (EAGAIN: none
  // waits).
  int AcceptErrno(Socket& out, Address* peer) noexcept;
  int AcceptErrno(Socket& out, sockaddr_in* peer = nullptr) noexcept;
  // Connect on the socket held, opened beforehand with Open or Bind (closed: ESockError 10038).
  ConnectResult ConnectOpened(const Address& to, Millis limit);
  // errno of the last Connect that gave kFailed (ETIMEDOUT for kTimedOut).
  int ConnectErrno() const { return connect_errno_; }
  // TrySetBlocking's first step: 0 or the errno of fcntl.
  int SetBlocking() noexcept;
  // The IPv4 forms of the endpoints, for IPv4 sockets (an IPv6 one gives ESockError 10047, or
  // empty).
  sockaddr_in LocalAddress() const;
  sockaddr_in PeerAddress() const;
  std::optional<sockaddr_in> LocalAddressIfAny() const noexcept;
  std::optional<sockaddr_in> PeerAddressIfAny() const noexcept;

  // One receiving call `op` (recv or splice) retried until it moves bytes, the peer closes or
  // `deadline` passes.
  template <typename Op>
  size_t Receive(Op op, std::chrono::steady_clock::time_point deadline);

  // ConnectOpened on an open socket, which gives an error of the system calls (not one of
  // kFailed's) in `system_error` instead of throwing it.
  ConnectResult Attempt(const Address& to, Millis limit, int& system_error);

  // Throws the error of an aborted socket; called where a call finds the socket closed.
  void ThrowIfAborted() const;

  core::UniqueFd fd_;
  Waiter* waiter_;
  int connect_errno_ = 0;
  bool aborted_ = false;
};

// Whether this system has IPv6: a socket binds to [::1] (looked at once, at the first call).
bool HasIpv6() noexcept;

}  // namespace net
