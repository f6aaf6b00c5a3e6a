// A loopback client for listener tests. Every wait pumps the application's events, since the
// listener accepts on this (the user-interface) thread.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tests/fixtures/loopback.h"

namespace intake_test {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

inline void Pump() {
  QCoreApplication::processEvents();
}

// Pumps events until pred() holds or the time is up; returns pred().
template <typename Pred>
bool PumpUntil(Pred pred, milliseconds limit = milliseconds(5000)) {
  auto end = Clock::now() + limit;
  while (!pred() && Clock::now() < end) {
    Pump();
    usleep(1000);
  }
  return pred();
}

inline void PumpFor(milliseconds span) {
  PumpUntil([] { return false; }, span);
}

class WireClient {
 public:
  // Connects a fresh socket, or `fd` when given (a socket made earlier, non-blocking).
  explicit WireClient(uint16_t port, int fd = -1) {
    fd_ = fd >= 0 ? fd : socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw std::runtime_error("socket failed");
    const sockaddr_in addr = fixtures::LoopbackAddress(port);
    if (connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 &&
        errno != EINPROGRESS) {
      throw std::runtime_error("connect failed");
    }
    if (!WaitFor(POLLOUT, milliseconds(5000))) throw std::runtime_error("connect timed out");
    int err = 0;
    socklen_t len = sizeof err;
    getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) throw std::runtime_error("connect refused");
  }
  ~WireClient() { Close(); }
  WireClient(const WireClient&) = delete;
  WireClient& operator=(const WireClient&) = delete;

  void Send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n > 0) {
        bytes.remove_prefix(static_cast<size_t>(n));
      } else if (n < 0 && errno == EAGAIN) {
        if (!WaitFor(POLLOUT, milliseconds(5000))) throw std::runtime_error("send timed out");
      } else {
        throw std::runtime_error("send failed");
      }
    }
  }

  void ShutWrite() { shutdown(fd_, SHUT_WR); }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  // Reads until n bytes arrived, the server closed (or reset) the connection, or the time is
  // up.
  std::string Read(size_t n, milliseconds limit = milliseconds(5000)) {
    std::string got;
    auto end = Clock::now() + limit;
    while (got.size() < n && !closed_ && Clock::now() < end) {
      if (!WaitFor(POLLIN, milliseconds(5))) continue;
      char buf[4096];
      ssize_t r = recv(fd_, buf, std::min(sizeof buf, n - got.size()), 0);
      if (r > 0) {
        got.append(buf, static_cast<size_t>(r));
      } else if (r == 0 || errno == ECONNRESET) {
        closed_ = true;
      }
    }
    return got;
  }

  // True once a read saw the server's close.
  bool Closed() const { return closed_; }

 private:
  bool WaitFor(short events, milliseconds limit) {
    auto end = Clock::now() + limit;
    do {
      Pump();
      pollfd p{fd_, events, 0};
      if (poll(&p, 1, 1) > 0) return true;
    } while (Clock::now() < end);
    return false;
  }

  int fd_ = -1;
  bool closed_ = false;
};

}  // namespace intake_test
