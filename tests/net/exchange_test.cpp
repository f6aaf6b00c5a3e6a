#include "net/exchange.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "net/socket.h"
#include "net/socket_error.h"
#include "tests/fixtures/loopback.h"

namespace {

using namespace std::chrono_literals;

// Takes one connection, reads `request_size` bytes (or to the sender's close), answers `reply`
// and closes; or, when `silent`, holds the connection without a byte until the sender goes.
class OneShotServer {
 public:
  OneShotServer(std::string reply, size_t request_size, bool silent = false)
      : listener_(fixtures::ListenOnLoopback(0, 1, &port_)),
        thread_([this, reply, request_size, silent] { Serve(reply, request_size, silent); }) {}
  ~OneShotServer() { Join(); }
  uint16_t Port() const { return port_; }
  // What the sender sent, once the connection is over.
  std::string Received() {
    Join();
    return received_;
  }

 private:
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  void Serve(const std::string& reply, size_t request_size, bool silent) {
    try {
      net::Socket s = listener_.Accept(5000ms);
      char buf[65536];
      while (received_.size() < request_size) {
        const size_t n = s.Read(buf, sizeof buf, 5000ms);
        if (n == 0) break;
        received_.append(buf, n);
      }
      if (silent) {
        s.AwaitPeerClose(5000ms);
        return;
      }
      s.SendAll(reply, 5000ms);
    } catch (const net::ESockError&) {
    }
  }

  uint16_t port_ = 0;
  net::Socket listener_;
  std::string received_;
  std::thread thread_;
};

TEST(Exchange, RequestGoesOutWholeAndTheReplyComesBackUpToItsSize) {
  const std::string request(1 << 20, 'q');
  const struct {
    std::string reply;
    std::string expected;
  } cases[] = {
      {"OK              ", "OK              "},
      {"OK              and more", "OK              "},
      {"OK", "OK"},  // the peer closed early: what came
      {"", ""},
  };
  for (const auto& c : cases) {
    OneShotServer server(c.reply, request.size());
    const net::ExchangeResult r =
        net::Exchange(fixtures::LoopbackIp(), server.Port(), request, 16, 5000ms);
    EXPECT_EQ(r.reply, c.expected);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(server.Received(), request);
  }
}

TEST(Exchange, SilentPeerEndsAtTheLimitWithWhatCame) {
  OneShotServer server("", 3, true);
  const auto start = std::chrono::steady_clock::now();
  const net::ExchangeResult r =
      net::Exchange(fixtures::LoopbackIp(), server.Port(), "abc", 16, 200ms);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
  EXPECT_EQ(r.reply, "");
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(server.Received(), "abc");
}

TEST(Exchange, RefusedConnectionIsAnError) {
  uint16_t port = 0;
  net::Socket held = fixtures::BoundLoopbackSocket(&port);
  const net::ExchangeResult r = net::Exchange(fixtures::LoopbackIp(), port, "abc", 16, 2000ms);
  EXPECT_EQ(r.reply, "");
  EXPECT_EQ(r.error, std::strerror(ECONNREFUSED));
}

}  // namespace
