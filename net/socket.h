// A TCP socket over IPv4 whose every wait polls for at most 2 ms and then runs the event pump.
// Not thread-safe; the fetchers use it on the user-interface thread only.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace net {

using Millis = std::chrono::milliseconds;

class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd);  // takes ownership of a connected descriptor
  ~Socket();
  Socket(Socket&& other) noexcept;
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  enum class ConnectResult { kConnected, kFailed, kTimedOut };

  // Opens a non-blocking socket and connects. Refused, unreachable or a system time-out give
  // kFailed; no answer within `limit` gives kTimedOut. An immediate error of the system calls
  // (socket() or connect() itself) throws ESockError with its Windows Sockets number.
  ConnectResult Connect(in_addr addr, uint16_t port, Millis limit);

  // Sends all bytes (MSG_NOSIGNAL). Throws ESockError on a socket error, ESockTimeout when no
  // byte could be sent within `idle_limit`.
  void SendAll(std::string_view data, Millis idle_limit);

  // Waits for data and reads at most `max` bytes (callers pass at most 64 KiB). Returns 0 when
  // the peer closed (ENOTCONN counts as a close). Throws ESockError on a socket error (a reset
  // gives 10054), ESockTimeout when nothing arrived within `idle_limit`.
  size_t Read(char* buf, size_t max, Millis idle_limit);

  // Read's twin for bodies that go to a file: moves at most `max` bytes from the socket into
  // the pipe `pipe_fd` (empty on entry) without copying them through user space. Same waits,
  // results and errors as Read.
  size_t SpliceTo(int pipe_fd, size_t max, Millis idle_limit);

  // Reads and drops what is waiting now, at most `max` bytes, without waiting. Errors ignored.
  void DropPending(size_t max);

  // Binds to all local IPv4 addresses on `port` (0: the system picks) and listens.
  // Throws ESockError.
  void Listen(uint16_t port, int backlog);

  // Waits for one connection and accepts it. Throws ESockError on failure, ESockTimeout when none
  // came within `limit`.
  Socket Accept(Millis limit);

  sockaddr_in LocalAddress() const;  // throws ESockError
  sockaddr_in PeerAddress() const;   // throws ESockError

  bool IsOpen() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  void Close();  // harmless when closed

  // Closes the socket, also from a handler that a wait of this socket runs: that wait and every
  // later call (Connect and Listen too) throw ESockError 10053, "Software caused connection
  // abort", until Rearm(). Harmless when closed.
  void Abort();
  void Rearm() { aborted_ = false; }

 private:
  // Polls for `events` in 2 ms slices, pumping events between them, until ready or `limit`
  // passes. Returns the revents, 0 on time-out.
  short WaitFor(short events, Millis limit);
  // One receiving call `op` (recv or splice) retried until it moves bytes, the peer closes or
  // `idle_limit` passes.
  template <typename Op>
  size_t Receive(Op op, Millis idle_limit);

  // Throws the error of an aborted socket; called where a call finds the socket closed.
  void ThrowIfAborted() const;

  int fd_ = -1;
  bool aborted_ = false;
};

}  // namespace net
