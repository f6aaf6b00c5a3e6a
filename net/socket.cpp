#include "net/socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "net/socket_error.h"

namespace net {
namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void ThrowErrno(int err) {
  if (core::IsLocalShortage(err))
    throw core::ELocalShortage(SocketErrorText(WinsockCodeFromErrno(err)));
  throw ESockError(WinsockCodeFromErrno(err));
}

bool IsConnectFailure(int err) {
  return err == ECONNREFUSED || err == ENETUNREACH || err == EHOSTUNREACH || err == ETIMEDOUT;
}

core::UniqueFd NewTcpSocket() {
  return core::UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
}

ssize_t SpliceOnce(int from, int pipe_fd, size_t max) {
  return ::splice(from, nullptr, pipe_fd, nullptr, max, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
}

sockaddr_in Ipv4(in_addr addr, uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr = addr;
  return sa;
}

// The system's words for an errno ("Address already in use").
std::string SystemWords(int err) {
  return std::error_code(err, std::generic_category()).message();
}

}  // namespace

Socket::Socket(Waiter& waiter) : waiter_(&waiter) {}

Socket::Socket(core::UniqueFd fd, Waiter& waiter) : fd_(std::move(fd)), waiter_(&waiter) {}

Socket::~Socket() {
  Close();
}

// Member-wise: the moved-from socket is left without a descriptor by UniqueFd's move.
Socket::Socket(Socket&& other) noexcept = default;

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::move(other.fd_);
    waiter_ = other.waiter_;
    connect_errno_ = other.connect_errno_;
    aborted_ = other.aborted_;
  }
  return *this;
}

void Socket::Close() {
  if (!fd_) return;
  waiter_->Cancel(fd_.get());
  fd_.reset();
}

void Socket::Abort() {
  aborted_ = true;
  Close();
}

void Socket::ThrowIfAborted() const {
  if (aborted_) throw ESockError(10053);
}

Socket::ConnectResult Socket::Connect(in_addr addr, uint16_t port, Millis limit) {
  ThrowIfAborted();
  if (int err = Open()) ThrowErrno(err);
  return ConnectOpened(addr, port, limit);
}

Socket::ConnectResult Socket::ConnectOpened(in_addr addr, uint16_t port, Millis limit) {
  ThrowIfAborted();
  if (!fd_) throw ESockError(10038);
  const sockaddr_in sa = Ipv4(addr, port);
  if (::connect(fd_.get(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0)
    return ConnectResult::kConnected;
  int err = errno;
  // An interrupted non-blocking connect goes on in the background like one in progress.
  if (err != EINPROGRESS && err != EINTR) {
    Close();
    if (!IsConnectFailure(err)) ThrowErrno(err);
    connect_errno_ = err;
    return ConnectResult::kFailed;
  }

  const short revents = waiter_->Wait(fd_.get(), POLLOUT, limit);
  if (!fd_) {
    ThrowIfAborted();
    connect_errno_ = ECONNABORTED;
    return ConnectResult::kFailed;
  }
  if (revents == 0) {
    Close();
    connect_errno_ = ETIMEDOUT;
    return ConnectResult::kTimedOut;
  }
  int so_error = 0;
  socklen_t len = sizeof so_error;
  if (::getsockopt(fd_.get(), SOL_SOCKET, SO_ERROR, &so_error, &len) != 0) so_error = errno;
  if (so_error == 0) return ConnectResult::kConnected;
  Close();
  if (!IsConnectFailure(so_error)) ThrowErrno(so_error);
  connect_errno_ = so_error;
  return ConnectResult::kFailed;
}

void Socket::SendAll(std::string_view data, Millis idle_limit) {
  while (!data.empty()) {
    if (!fd_) {
      ThrowIfAborted();
      throw ESockError(10057);
    }
    ssize_t n = ::send(fd_.get(), data.data(), data.size(), MSG_NOSIGNAL);
    if (n > 0) {
      data.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) ThrowErrno(errno);
    if (waiter_->Wait(fd_.get(), POLLOUT, idle_limit) == 0 && fd_) throw ESockTimeout();
  }
}

size_t Socket::Read(char* buf, size_t max, Millis idle_limit) {
  return Receive([&] { return ::recv(fd_.get(), buf, max, 0); }, Clock::now() + idle_limit);
}

size_t Socket::Read(char* buf, size_t max, ProgressLimit& limit) {
  const size_t n = Receive([&] { return ::recv(fd_.get(), buf, max, 0); }, limit.Deadline());
  limit.Received(n);
  return n;
}

size_t Socket::SpliceTo(int pipe_fd, size_t max, Millis idle_limit) {
  return Receive([&] { return SpliceOnce(fd_.get(), pipe_fd, max); }, Clock::now() + idle_limit);
}

size_t Socket::SpliceTo(int pipe_fd, size_t max, ProgressLimit& limit) {
  const size_t n = Receive([&] { return SpliceOnce(fd_.get(), pipe_fd, max); }, limit.Deadline());
  limit.Received(n);
  return n;
}

template <typename Op>
size_t Socket::Receive(Op op, Clock::time_point deadline) {
  for (;;) {
    if (!fd_) {
      ThrowIfAborted();
      return 0;
    }
    ssize_t n = op();
    if (n >= 0) {
      waiter_->RunPending();
      return static_cast<size_t>(n);
    }
    int err = errno;
    if (err == EINTR) continue;
    if (err == ENOTCONN) return 0;
    if (err != EAGAIN) ThrowErrno(err);
    const Millis left = MillisUntil(deadline);
    if (left.count() < 0) throw ESockTimeout();
    if (waiter_->Wait(fd_.get(), POLLIN, left) == 0 && fd_) throw ESockTimeout();
  }
}

void Socket::DropPending(size_t max) {
  char buf[4096];
  while (fd_ && max > 0) {
    ssize_t n = ::recv(fd_.get(), buf, std::min(max, sizeof buf), MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    max -= static_cast<size_t>(n);
  }
}

bool Socket::AwaitPeerClose(Millis limit) {
  const auto deadline = Clock::now() + limit;
  char buf[4096];
  for (;;) {
    if (!fd_) return true;
    const Millis left = MillisUntil(deadline);
    if (left.count() <= 0) return false;
    // POLLRDHUP reports the close without reading first, so bytes the peer sent before it do
    // not keep the wait busy.
    const short revents = waiter_->Wait(fd_.get(), POLLIN | POLLRDHUP, left);
    if (!fd_) return true;
    if (revents == 0) return false;
    if (revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) return true;
    ssize_t n = ::recv(fd_.get(), buf, sizeof buf, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return true;
  }
}

int Socket::Open() noexcept {
  Close();
  fd_ = NewTcpSocket();
  return fd_ ? 0 : errno;
}

bool Socket::TryOpen() noexcept {
  return Open() == 0;
}

int Socket::Bind(in_addr addr, uint16_t port) noexcept {
  if (!fd_) {
    if (int err = Open()) return err;
  }
  const sockaddr_in sa = Ipv4(addr, port);
  return ::bind(fd_.get(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0 ? 0 : errno;
}

int Socket::TryListen(in_addr addr, uint16_t port, int backlog) noexcept {
  if (!fd_) {
    if (int err = Open()) return err;
  }
  int one = 1;
  ::setsockopt(fd_.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (int err = Bind(addr, port)) return err;
  return ::listen(fd_.get(), backlog) == 0 ? 0 : errno;
}

std::string Socket::ListenOrReason(in_addr addr, uint16_t port, int backlog) {
  const int err = TryListen(addr, port, backlog);
  return err == 0 ? std::string() : SystemWords(err);
}

void Socket::Listen(uint16_t port, int backlog) {
  ThrowIfAborted();
  Close();
  in_addr any{};
  any.s_addr = htonl(INADDR_ANY);
  if (int err = TryListen(any, port, backlog)) {
    Close();
    ThrowErrno(err);
  }
}

Socket Socket::Accept(Millis limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    if (std::optional<Socket> taken = AcceptWaiting()) return std::move(*taken);
    const Millis left = MillisUntil(deadline);
    if (left.count() < 0) throw ESockTimeout();
    if (waiter_->Wait(fd_.get(), POLLIN, left) == 0 && fd_) throw ESockTimeout();
  }
}

std::optional<Socket> Socket::AcceptWaiting(sockaddr_in* peer) {
  for (;;) {
    if (!fd_) {
      ThrowIfAborted();
      throw ESockError(10038);
    }
    Socket taken(*waiter_);
    const int err = TryAccept(taken, peer);
    if (err == 0) return taken;
    // A connection that went away before it was taken is no error of ours: take the next.
    if (err == EINTR || err == ECONNABORTED) continue;
    if (err == EAGAIN) return std::nullopt;
    ThrowErrno(err);
  }
}

int Socket::TryAccept(Socket& out, sockaddr_in* peer) noexcept {
  socklen_t len = sizeof(sockaddr_in);
  core::UniqueFd fd(::accept4(fd_.get(), reinterpret_cast<sockaddr*>(peer), peer ? &len : nullptr,
                              SOCK_NONBLOCK | SOCK_CLOEXEC));
  if (!fd) return errno;
  out = Socket(std::move(fd), *waiter_);
  return 0;
}

std::string Socket::ConnectFailureText() const {
  return SystemWords(connect_errno_ ? connect_errno_ : ETIMEDOUT);
}

std::optional<sockaddr_in> Socket::TryLocalAddress() const noexcept {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&sa), &len) != 0) return std::nullopt;
  return sa;
}

std::optional<sockaddr_in> Socket::TryPeerAddress() const noexcept {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (::getpeername(fd_.get(), reinterpret_cast<sockaddr*>(&sa), &len) != 0) return std::nullopt;
  return sa;
}

sockaddr_in Socket::LocalAddress() const {
  ThrowIfAborted();  // an aborted socket has no descriptor: its abort is the error, not EBADF
  const std::optional<sockaddr_in> sa = TryLocalAddress();
  if (!sa) ThrowErrno(errno);
  return *sa;
}

sockaddr_in Socket::PeerAddress() const {
  ThrowIfAborted();
  const std::optional<sockaddr_in> sa = TryPeerAddress();
  if (!sa) ThrowErrno(errno);
  return *sa;
}

int Socket::SetBlocking() noexcept {
  const int flags = ::fcntl(fd_.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd_.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return errno;
  return 0;
}

core::UniqueFd Socket::Release() noexcept {
  return std::move(fd_);
}

void Socket::Shutdown() const noexcept {
  if (fd_) ::shutdown(fd_.get(), SHUT_RDWR);
}

}  // namespace net
