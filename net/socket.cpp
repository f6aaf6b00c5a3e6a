#include "net/socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "net/event_pump.h"
#include "net/socket_error.h"

namespace net {
namespace {

using Clock = std::chrono::steady_clock;

// Pumping after every read would cost a dispatcher round per 64 KiB on a fast link; once a
// millisecond keeps the window just as live.
constexpr auto kPumpGap = std::chrono::milliseconds(1);
Clock::time_point last_pump;

void PumpNow() {
  last_pump = Clock::now();
  PumpEvents();
}

void PumpIfDue() {
  if (Clock::now() - last_pump >= kPumpGap) PumpNow();
}

[[noreturn]] void ThrowErrno(int err) {
  throw ESockError(WinsockCodeFromErrno(err));
}

bool IsConnectFailure(int err) {
  return err == ECONNREFUSED || err == ENETUNREACH || err == EHOSTUNREACH || err == ETIMEDOUT;
}

}  // namespace

Socket::Socket(int fd) : fd_(fd) {}

Socket::~Socket() {
  Close();
}

Socket::Socket(Socket&& other) noexcept : fd_(other.fd_), aborted_(other.aborted_) {
  other.fd_ = -1;
}

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    aborted_ = other.aborted_;
    other.fd_ = -1;
  }
  return *this;
}

void Socket::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

void Socket::Abort() {
  aborted_ = true;
  Close();
}

void Socket::ThrowIfAborted() const {
  if (aborted_) throw ESockError(10053);
}

short Socket::WaitFor(short events, Millis limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    if (fd_ < 0) return POLLNVAL;  // closed from inside the pump
    auto left = std::chrono::ceil<Millis>(deadline - Clock::now());
    int slice = static_cast<int>(std::clamp<Millis::rep>(left.count(), 0, 2));
    pollfd p{fd_, events, 0};
    int n = ::poll(&p, 1, slice);
    if (n > 0) return p.revents;
    if (n < 0 && errno != EINTR) return POLLERR;  // let the caller's call report it
    PumpNow();
    if (Clock::now() >= deadline) return 0;
  }
}

Socket::ConnectResult Socket::Connect(in_addr addr, uint16_t port, Millis limit) {
  ThrowIfAborted();
  Close();
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) ThrowErrno(errno);
  fd_ = fd;

  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr = addr;
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0)
    return ConnectResult::kConnected;
  int err = errno;
  // An interrupted non-blocking connect goes on in the background like one in progress.
  if (err != EINPROGRESS && err != EINTR) {
    Close();
    if (IsConnectFailure(err)) return ConnectResult::kFailed;
    ThrowErrno(err);
  }

  short revents = WaitFor(POLLOUT, limit);
  if (fd_ < 0) {
    ThrowIfAborted();
    return ConnectResult::kFailed;
  }
  if (revents == 0) {
    Close();
    return ConnectResult::kTimedOut;
  }
  int so_error = 0;
  socklen_t len = sizeof so_error;
  if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &so_error, &len) != 0) so_error = errno;
  if (so_error == 0) return ConnectResult::kConnected;
  Close();
  if (IsConnectFailure(so_error)) return ConnectResult::kFailed;
  ThrowErrno(so_error);
}

void Socket::SendAll(std::string_view data, Millis idle_limit) {
  while (!data.empty()) {
    if (fd_ < 0) {
      ThrowIfAborted();
      throw ESockError(10057);
    }
    ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (n > 0) {
      data.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) ThrowErrno(errno);
    if (WaitFor(POLLOUT, idle_limit) == 0) throw ESockTimeout();
  }
}

size_t Socket::Read(char* buf, size_t max, Millis idle_limit) {
  return Receive([&] { return ::recv(fd_, buf, max, 0); }, idle_limit);
}

size_t Socket::SpliceTo(int pipe_fd, size_t max, Millis idle_limit) {
  return Receive(
      [&] {
        return ::splice(fd_, nullptr, pipe_fd, nullptr, max, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
      },
      idle_limit);
}

template <typename Op>
size_t Socket::Receive(Op op, Millis idle_limit) {
  // Try first and poll only when nothing is waiting, so a busy link pays no wait at all.
  const auto deadline = Clock::now() + idle_limit;
  for (;;) {
    if (fd_ < 0) {
      ThrowIfAborted();
      return 0;
    }
    ssize_t n = op();
    if (n >= 0) {
      PumpIfDue();
      return static_cast<size_t>(n);
    }
    int err = errno;
    if (err == EINTR) continue;
    if (err == ENOTCONN) return 0;
    if (err != EAGAIN) ThrowErrno(err);
    auto left = std::chrono::ceil<Millis>(deadline - Clock::now());
    if (left.count() < 0 || WaitFor(POLLIN, left) == 0) throw ESockTimeout();
  }
}

void Socket::DropPending(size_t max) {
  char buf[4096];
  while (fd_ >= 0 && max > 0) {
    ssize_t n = ::recv(fd_, buf, std::min(max, sizeof buf), MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    max -= static_cast<size_t>(n);
  }
}

void Socket::Listen(uint16_t port, int backlog) {
  ThrowIfAborted();
  Close();
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) ThrowErrno(errno);
  fd_ = fd;
  int one = 1;
  ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(fd_, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0 ||
      ::listen(fd_, backlog) != 0) {
    int err = errno;
    Close();
    ThrowErrno(err);
  }
}

Socket Socket::Accept(Millis limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    if (fd_ < 0) {
      ThrowIfAborted();
      throw ESockError(10038);
    }
    int fd = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) return Socket(fd);
    int err = errno;
    // A connection that went away before it was taken is no error of ours: wait for the next.
    if (err == EINTR || err == ECONNABORTED) continue;
    if (err != EAGAIN) ThrowErrno(err);
    auto left = std::chrono::ceil<Millis>(deadline - Clock::now());
    if (left.count() < 0 || WaitFor(POLLIN, left) == 0) throw ESockTimeout();
  }
}

sockaddr_in Socket::LocalAddress() const {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) ThrowErrno(errno);
  return sa;
}

sockaddr_in Socket::PeerAddress() const {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) ThrowErrno(errno);
  return sa;
}

}  // namespace net
