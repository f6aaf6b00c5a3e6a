// A loopback client for listener tests. Every wait pumps the application's events, since the
// listener hands its messages over on this (the user-interface) thread.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "net/socket.h"
#include "net/socket_error.h"
#include "net/socket_test_access.h"
#include "tests/fixtures/hook_waiter.h"
#include "tests/fixtures/loopback.h"
#include "tests/fixtures/qt_pump.h"

namespace intake_test {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

using fixtures::Pump;
using fixtures::PumpFor;
using fixtures::PumpUntil;

class WireClient {
 public:
  // Connects a fresh socket, or `opened` when it holds one (opened earlier with Open).
  explicit WireClient(uint16_t port, net::Socket opened = net::Socket())
      : waiter_(Pump, milliseconds(1)), socket_(waiter_) {
    if (opened.IsOpen()) {
      socket_ = net::Socket(opened.Release(), waiter_);
    } else if (net::test_access::Open(socket_) != 0) {
      throw std::runtime_error("socket failed");
    }
    Pump();
    net::Socket::ConnectResult result;
    try {
      result = net::test_access::ConnectOpened(socket_, fixtures::LoopbackIp(), port,
                                               milliseconds(5000));
    } catch (const net::ESockError&) {
      throw std::runtime_error("connect failed");
    }
    if (result == net::Socket::ConnectResult::kTimedOut)
      throw std::runtime_error("connect timed out");
    if (result != net::Socket::ConnectResult::kConnected)
      throw std::runtime_error("connect refused");
  }
  WireClient(const WireClient&) = delete;
  WireClient& operator=(const WireClient&) = delete;

  void Send(std::string_view bytes) {
    try {
      socket_.SendAll(bytes, milliseconds(5000));
    } catch (const net::ESockError& e) {
      throw std::runtime_error(std::string("send failed: ") + e.what());
    }
  }

  void ShutWrite() { ::shutdown(socket_.Fd(), SHUT_WR); }
  void Close() { socket_.Close(); }

  // Reads until n bytes arrived, the server closed (or reset) the connection, or the time is
  // up.
  std::string Read(size_t n, milliseconds limit = milliseconds(5000)) {
    std::string got;
    const auto end = Clock::now() + limit;
    char buf[4096];
    while (got.size() < n && !closed_) {
      const auto left = std::chrono::ceil<milliseconds>(end - Clock::now());
      if (left.count() <= 0) break;
      Pump();
      try {
        const size_t r = socket_.Read(buf, std::min(sizeof buf, n - got.size()), left);
        if (r == 0) closed_ = true;
        got.append(buf, r);
      } catch (const net::ESockTimeout&) {
        break;
      } catch (const net::ESockError&) {
        closed_ = true;  // reset
      }
    }
    return got;
  }

  // True once a read saw the server's close.
  bool Closed() const { return closed_; }

 private:
  fixtures::HookWaiter waiter_;
  net::Socket socket_;
  bool closed_ = false;
};

}  // namespace intake_test
