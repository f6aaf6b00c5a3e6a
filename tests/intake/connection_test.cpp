#include "intake/connection.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "intake/wire.h"
#include "net/socket_error.h"
#include "tests/fixtures/loopback.h"

namespace intake {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// A connection served on a thread of its own, as the listener serves it; the test is the sender.
class Served {
 public:
  explicit Served(ServeOptions options = {}) : options_(std::move(options)) {
    uint16_t port = 0;
    net::Socket listener = fixtures::ListenOnLoopback(0, 1, &port);
    EXPECT_EQ(sender_.Connect(fixtures::LoopbackIp(), port, 2000ms),
              net::Socket::ConnectResult::kConnected);
    server_ = listener.Accept(2000ms);
    thread_ = std::thread([this] {
      ServeConnection(server_, hand_over_, options_);
      server_.Close();  // as the listener does once a connection is served
      done_ = true;
    });
  }
  ~Served() { Join(); }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

  net::Socket& Sender() { return sender_; }
  HandOver& Hand() { return hand_over_; }
  bool Done() const { return done_; }

  // What the server sent, up to `want` bytes, before it closed or `limit` passed.
  std::string Reply(size_t want, net::Millis limit) {
    std::string got;
    char buf[64];
    try {
      while (got.size() < want) {
        const size_t n = sender_.Read(buf, std::min(sizeof buf, want - got.size()), limit);
        if (n == 0) break;
        got.append(buf, n);
      }
    } catch (const net::ESockError&) {
    }
    return got;
  }

 private:
  ServeOptions options_;
  HandOver hand_over_{{}};
  net::Socket sender_;
  net::Socket server_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

TEST(ConnectionTest, ReplyAndHandOverOrNeither) {
  const struct {
    std::string wire;
    bool half_close;  // the sender shuts its writing side after the bytes
    bool replied;
    std::vector<Message> handed_over;
  } cases[] = {
      // Each message carries the sender's address.
      {"0003abc0005hello", false, true, {{"abc", "hello", "127.0.0.1"}}},
      // The rest is never read.
      {"0001a0005hello0001b0001c", false, true, {{"a", "hello", "127.0.0.1"}}},
      {"0001a0005", true, true, {{"a", "", "127.0.0.1"}}},  // closed before any byte of the text
      {"abcd0001x", false, false, {}},
      {"0005ab", true, false, {}},
      {"", true, false, {}},
  };
  for (const auto& c : cases) {
    Served served;
    served.Sender().SendAll(c.wire, 1000ms);
    if (c.half_close) ::shutdown(served.Sender().Fd(), SHUT_WR);
    // Until the close, which comes only without a reply.
    const std::string reply = served.Reply(c.replied ? kReply.size() : 1000, 5000ms);
    if (c.replied) {
      EXPECT_EQ(reply, kReply) << c.wire;
      if (!c.half_close) {
        EXPECT_FALSE(served.Done()) << c.wire << ": the server closed first";
      }
      served.Sender().Close();
    } else {
      EXPECT_EQ(reply, "") << c.wire;
    }
    served.Join();
    EXPECT_EQ(served.Hand().Drain(), c.handed_over) << c.wire;
  }
}

TEST(ConnectionTest, MessageTakesItsPlaceBeforeTheReplyAndIsReadyAfterIt) {
  std::vector<Message> drained_at_reply = {{"not", "called"}};
  HandOver* hand_over = nullptr;
  ServeOptions options;
  options.after_reply_attempt = [&](const std::string& text) {
    EXPECT_EQ(text, "u");
    drained_at_reply = hand_over->Drain();
  };
  Served served(options);
  hand_over = &served.Hand();
  served.Sender().SendAll(EncodeMessage("s", "u"), 1000ms);
  EXPECT_EQ(served.Reply(kReply.size(), 2000ms), kReply);
  served.Sender().Close();
  served.Join();
  EXPECT_EQ(drained_at_reply, std::vector<Message>{}) << "pending while the reply went out";
  EXPECT_EQ(served.Hand().Drain(), (std::vector<Message>{{"s", "u", "127.0.0.1"}}));
}

TEST(ConnectionTest, IdleLimitEndsASilentOrLingeringSender) {
  for (const bool send_message : {false, true}) {
    ServeOptions options;
    options.message_time = options.close_wait = 200ms;
    Served served(options);
    if (send_message) served.Sender().SendAll("0001a0001b", 1000ms);
    const auto start = std::chrono::steady_clock::now();
    const std::string reply = served.Reply(1000, 5000ms);  // until the close
    EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms) << send_message;
    EXPECT_EQ(reply, send_message ? std::string(kReply) : "") << send_message;
    served.Join();
    EXPECT_TRUE(served.Done());
  }
}

}  // namespace
}  // namespace intake
