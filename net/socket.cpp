#include "net/socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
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

core::UniqueFd NewTcpSocket(int family) {
  return core::UniqueFd(::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
}

ssize_t SpliceOnce(int from, int pipe_fd, size_t max) {
  return ::splice(from, nullptr, pipe_fd, nullptr, max, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
}

// The IPv4 form of an address, nullopt for an IPv6 one (errno set for the throwing callers).
std::optional<sockaddr_in> AsIpv4(const std::optional<Address>& a) noexcept {
  if (!a) return std::nullopt;
  if (a->Family() != AF_INET) {
    errno = EAFNOSUPPORT;
    return std::nullopt;
  }
  sockaddr_in sa{};
  std::memcpy(&sa, a->Raw(), sizeof sa);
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
  waiter_->Cancel(fd_.Get());
  fd_.Reset();
}

void Socket::Abort() {
  aborted_ = true;
  Close();
}

void Socket::ThrowIfAborted() const {
  if (aborted_) throw ESockError(kWsaConnAborted);
}

Socket::ConnectResult Socket::Connect(in_addr addr, uint16_t port, Millis limit) {
  return Connect(Address(addr, port), limit);
}

Socket::ConnectResult Socket::Connect(const Address& to, Millis limit) {
  ThrowIfAborted();
  if (int err = Open(to.Family())) ThrowErrno(err);
  return ConnectOpened(to, limit);
}

Socket::ConnectResult Socket::ConnectFirst(const std::vector<Address>& to, Millis limit) {
  const auto deadline = Clock::now() + limit;
  ConnectResult result = ConnectResult::kFailed;
  connect_errno_ = ECONNREFUSED;
  for (size_t i = 0; i < to.size(); ++i) {
    const Millis left = MillisUntil(deadline);
    if (left.count() <= 0) return ConnectResult::kTimedOut;
    const auto share = Millis(left.count() / static_cast<Millis::rep>(to.size() - i));
    ThrowIfAborted();
    int system_error = Open(to[i].Family());
    if (system_error == 0) result = Attempt(to[i], share, system_error);
    if (system_error != 0) {
      if (i + 1 == to.size()) ThrowErrno(system_error);
      continue;
    }
    // Closed under the wait by someone else: that ends the attempt, not just this address.
    if (result == ConnectResult::kConnected || connect_errno_ == ECONNABORTED) return result;
  }
  return result;
}

Socket::ConnectResult Socket::ConnectOpened(const Address& to, Millis limit) {
  ThrowIfAborted();
  if (!fd_) throw ESockError(kWsaNotSocket);
  int system_error = 0;
  const ConnectResult result = Attempt(to, limit, system_error);
  if (system_error != 0) ThrowErrno(system_error);
  return result;
}

Socket::ConnectResult Socket::Attempt(const Address& to, Millis limit, int& system_error) {
  if (::connect(fd_.Get(), to.Raw(), to.RawLength()) == 0) return ConnectResult::kConnected;
  int err = errno;
  // An interrupted non-blocking connect goes on in the background like one in progress.
  if (err != EINPROGRESS && err != EINTR) {
    Close();
    if (!IsConnectFailure(err)) system_error = err;
    connect_errno_ = err;
    return ConnectResult::kFailed;
  }

  const short revents = waiter_->Wait(fd_.Get(), POLLOUT, limit);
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
  if (::getsockopt(fd_.Get(), SOL_SOCKET, SO_ERROR, &so_error, &len) != 0) so_error = errno;
  if (so_error == 0) return ConnectResult::kConnected;
  Close();
  if (!IsConnectFailure(so_error)) system_error = so_error;
  connect_errno_ = so_error;
  return ConnectResult::kFailed;
}

void Socket::SendAll(std::string_view data, Millis idle_limit) {
  while (!data.empty()) {
    if (!fd_) {
      ThrowIfAborted();
      throw ESockError(kWsaNotConnected);
    }
    ssize_t n = ::send(fd_.Get(), data.data(), data.size(), MSG_NOSIGNAL);
    if (n > 0) {
      data.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) ThrowErrno(errno);
    if (waiter_->Wait(fd_.Get(), POLLOUT, idle_limit) == 0 && fd_) throw ESockTimeout();
  }
}

size_t Socket::Read(char* buf, size_t max, Millis idle_limit) {
  return Receive([&] { return ::recv(fd_.Get(), buf, max, 0); }, Clock::now() + idle_limit);
}

size_t Socket::Read(char* buf, size_t max, ProgressLimit& limit) {
  const size_t n = Receive([&] { return ::recv(fd_.Get(), buf, max, 0); }, limit.Deadline());
  limit.Received(n);
  return n;
}

size_t Socket::SpliceTo(int pipe_fd, size_t max, Millis idle_limit) {
  return Receive([&] { return SpliceOnce(fd_.Get(), pipe_fd, max); }, Clock::now() + idle_limit);
}

size_t Socket::SpliceTo(int pipe_fd, size_t max, ProgressLimit& limit) {
  const size_t n = Receive([&] { return SpliceOnce(fd_.Get(), pipe_fd, max); }, limit.Deadline());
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
    if (waiter_->Wait(fd_.Get(), POLLIN, left) == 0 && fd_) throw ESockTimeout();
  }
}

void Socket::DropPending(size_t max) {
  char buf[4096];
  while (fd_ && max > 0) {
    ssize_t n = ::recv(fd_.Get(), buf, std::min(max, sizeof buf), MSG_DONTWAIT);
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
    const short revents = waiter_->Wait(fd_.Get(), POLLIN | POLLRDHUP, left);
    if (!fd_) return true;
    if (revents == 0) return false;
    if (revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) return true;
    ssize_t n = ::recv(fd_.Get(), buf, sizeof buf, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return true;
  }
}

int Socket::Open(int family) noexcept {
  Close();
  fd_ = NewTcpSocket(family);
  return fd_ ? 0 : errno;
}

core::Answer<> Socket::TryOpen() {
  if (const int err = Open()) return core::Reason{SystemWords(err)};
  return {};
}

int Socket::Bind(const Address& at) noexcept {
  if (!fd_) {
    if (int err = Open(at.Family())) return err;
  }
  return ::bind(fd_.Get(), at.Raw(), at.RawLength()) == 0 ? 0 : errno;
}

int Socket::ListenErrno(const Address& at, int backlog, bool v6_only) noexcept {
  if (!fd_) {
    if (int err = Open(at.Family())) return err;
  }
  int one = 1;
  ::setsockopt(fd_.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (at.IsIpv6()) {
    // Set either way: the system's default (net.ipv6.bindv6only) is no promise.
    const int only = v6_only ? 1 : 0;
    if (::setsockopt(fd_.Get(), IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only) != 0) return errno;
  }
  if (int err = Bind(at)) return err;
  return ::listen(fd_.Get(), backlog) == 0 ? 0 : errno;
}

Socket::ListenAnswer Socket::TryListen(in_addr addr, uint16_t port, int backlog) {
  return TryListen(Address(addr, port), backlog);
}

Socket::ListenAnswer Socket::TryListen(const Address& at, int backlog, bool v6_only) {
  const int err = ListenErrno(at, backlog, v6_only);
  if (err == 0) return {};
  const bool denied = err == EACCES || err == EPERM;
  return {core::Reason{SystemWords(err)}, denied ? ListenRefusal::kDenied : ListenRefusal::kOther};
}

void Socket::Listen(uint16_t port, int backlog) {
  Listen(Address::Any(AF_INET, port), backlog);
}

void Socket::Listen(const Address& at, int backlog) {
  ThrowIfAborted();
  Close();
  if (int err = ListenErrno(at, backlog)) {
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
    if (waiter_->Wait(fd_.Get(), POLLIN, left) == 0 && fd_) throw ESockTimeout();
  }
}

std::optional<Socket> Socket::AcceptWaiting(sockaddr_in* peer) {
  Address from;
  std::optional<Socket> taken = AcceptWaiting(&from);
  if (taken && peer) *peer = AsIpv4(from).value_or(sockaddr_in{});
  return taken;
}

std::optional<Socket> Socket::AcceptWaiting(Address* peer) {
  for (;;) {
    if (!fd_) {
      ThrowIfAborted();
      throw ESockError(kWsaNotSocket);
    }
    Socket taken(*waiter_);
    const int err = AcceptErrno(taken, peer);
    if (err == 0) return taken;
    // A connection that went away before it was taken is no error of ours: take the next.
    if (err == EINTR || err == ECONNABORTED) continue;
    if (err == EAGAIN) return std::nullopt;
    ThrowErrno(err);
  }
}

int Socket::AcceptErrno(Socket& out, sockaddr_in* peer) noexcept {
  Address from;
  const int err = AcceptErrno(out, &from);
  if (err == 0 && peer) *peer = AsIpv4(from).value_or(sockaddr_in{});
  return err;
}

int Socket::AcceptErrno(Socket& out, Address* peer) noexcept {
  sockaddr_storage sa{};
  socklen_t len = sizeof sa;
  core::UniqueFd fd(
      ::accept4(fd_.Get(), reinterpret_cast<sockaddr*>(&sa), &len, SOCK_NONBLOCK | SOCK_CLOEXEC));
  if (!fd) return errno;
  out = Socket(std::move(fd), *waiter_);
  if (peer) *peer = Address::From(reinterpret_cast<const sockaddr*>(&sa), len).value_or(Address());
  return 0;
}

std::string Socket::ConnectFailureText() const {
  return SystemWords(connect_errno_ ? connect_errno_ : ETIMEDOUT);
}

std::optional<Address> Socket::LocalEndpointIfAny() const noexcept {
  sockaddr_storage sa{};
  socklen_t len = sizeof sa;
  if (::getsockname(fd_.Get(), reinterpret_cast<sockaddr*>(&sa), &len) != 0) return std::nullopt;
  return Address::From(reinterpret_cast<const sockaddr*>(&sa), len);
}

std::optional<Address> Socket::PeerEndpointIfAny() const noexcept {
  sockaddr_storage sa{};
  socklen_t len = sizeof sa;
  if (::getpeername(fd_.Get(), reinterpret_cast<sockaddr*>(&sa), &len) != 0) return std::nullopt;
  return Address::From(reinterpret_cast<const sockaddr*>(&sa), len);
}

Address Socket::LocalEndpoint() const {
  ThrowIfAborted();  // an aborted socket has no descriptor: its abort is the error, not EBADF
  const std::optional<Address> a = LocalEndpointIfAny();
  if (!a) ThrowErrno(errno);
  return *a;
}

Address Socket::PeerEndpoint() const {
  ThrowIfAborted();
  const std::optional<Address> a = PeerEndpointIfAny();
  if (!a) ThrowErrno(errno);
  return *a;
}

std::optional<sockaddr_in> Socket::LocalAddressIfAny() const noexcept {
  return AsIpv4(LocalEndpointIfAny());
}

std::optional<sockaddr_in> Socket::PeerAddressIfAny() const noexcept {
  return AsIpv4(PeerEndpointIfAny());
}

sockaddr_in Socket::LocalAddress() const {
  ThrowIfAborted();
  const std::optional<sockaddr_in> sa = LocalAddressIfAny();
  if (!sa) ThrowErrno(errno);
  return *sa;
}

sockaddr_in Socket::PeerAddress() const {
  ThrowIfAborted();
  const std::optional<sockaddr_in> sa = PeerAddressIfAny();
  if (!sa) ThrowErrno(errno);
  return *sa;
}

int Socket::SetBlocking() noexcept {
  const int flags = ::fcntl(fd_.Get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd_.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return errno;
  return 0;
}

core::Answer<> Socket::TrySetBlocking(Millis limit) {
  if (const int failed = SetBlocking()) return core::Reason{SystemWords(failed)};
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(limit).count();
  const timeval wait{static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
  if (::setsockopt(fd_.Get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) != 0)
    return core::Reason{SystemWords(errno)};
  return {};
}

core::UniqueFd Socket::Release() noexcept {
  return std::move(fd_);
}

void Socket::Shutdown() const noexcept {
  if (fd_) ::shutdown(fd_.Get(), SHUT_RDWR);
}

bool Socket::InputWaiting() const noexcept {
  pollfd ready{fd_.Get(), POLLIN, 0};
  return fd_ && ::poll(&ready, 1, 0) == 1;
}

bool HasIpv6() noexcept {
  static const bool has = [] {
    Socket probe;
    return probe.Bind(Address::Loopback(AF_INET6)) == 0;
  }();
  return has;
}

}  // namespace net
