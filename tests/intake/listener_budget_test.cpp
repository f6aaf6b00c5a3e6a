// The listener under its caps: a new sender always gets a place, the connection given up for
// it is the one the rule picks, and a message must arrive within its time.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "intake/message_server.h"
#include "net/socket_test_access.h"
#include "tests/fixtures/loopback.h"
#include "tests/intake/wire_client.h"

namespace intake {
namespace {

using intake_test::PumpUntil;
using intake_test::WireClient;
using std::chrono::milliseconds;

const std::string kReply = "OK" + std::string(14, ' ');

// A connection from another loopback address, as from another machine.
std::unique_ptr<WireClient> From(const char* source, uint16_t port) {
  in_addr src{};
  inet_pton(AF_INET, source, &src);
  net::Socket opened;
  if (net::test_access::Bind(opened, src, 0) != 0) return nullptr;
  return std::make_unique<WireClient>(port, std::move(opened));
}

class ListenerBudgetTest : public ::testing::Test {
 protected:
  void Start(size_t connections, size_t per_address, milliseconds message_time) {
    ListenerLimits limits;
    limits.connections = connections;
    limits.per_address = per_address;
    limits.message_time = message_time;
    server_.SetLimits(limits);
    server_.OnMessages = [this](const std::vector<Message>& batch) {
      for (const Message& m : batch) got_.push_back(m.text);
    };
    server_.Port = 0;
    server_.Listen();
    port_ = server_.BoundPort();
    ASSERT_NE(port_, 0);
  }

  // Connects from `source` (127.0.0.1 when not given) and waits until the listener holds it.
  std::unique_ptr<WireClient> Held(const char* source = nullptr) {
    const int before = server_.OpenConnectionCount();
    auto client = source ? From(source, port_) : std::make_unique<WireClient>(port_);
    EXPECT_TRUE(PumpUntil([&] { return server_.OpenConnectionCount() > before; }))
        << server_.OpenConnectionCount() << " live, " << before << " before";
    return client;
  }

  // Whether the listener closed the connection without a byte, or kept it open.
  static bool ClosedQuietly(WireClient& c) {
    return c.Read(1, milliseconds(2000)).empty() && c.Closed();
  }
  static bool StillOpen(WireClient& c) {
    return c.Read(1, milliseconds(20)).empty() && !c.Closed();
  }

  // Sends a message with an empty sender name; true when its reply came and it was handed over
  // (its connection then waits for the sender's close).
  bool Deliver(WireClient& c, const std::string& msg) {
    c.Send("0000" + fixtures::LengthField(msg.size()) + msg);
    const bool replied = c.Read(kReply.size()) == kReply;
    const bool handed = PumpUntil([&] { return !got_.empty() && got_.back() == msg; });
    intake_test::PumpFor(milliseconds(20));
    return replied && handed;
  }

  MessageServer server_;
  uint16_t port_ = 0;
  std::vector<std::string> got_;
};

TEST_F(ListenerBudgetTest, ANewSenderTakesThePlaceTheRulePicks) {
  Start(3, 3, milliseconds(30000));
  auto oldest = Held();
  auto younger = Held();
  auto replied = Held();
  ASSERT_TRUE(Deliver(*replied, "r1"));

  // Full: the replied connection's message is done, so it goes first.
  WireClient second(port_);
  EXPECT_TRUE(Deliver(second, "s2"));
  EXPECT_TRUE(ClosedQuietly(*replied));
  EXPECT_TRUE(StillOpen(*oldest));

  // Then the one that waited longest for its sender's close: `second`, replied a moment ago.
  WireClient third(port_);
  EXPECT_TRUE(Deliver(third, "s3"));
  EXPECT_TRUE(ClosedQuietly(second));

  // With only readers left besides it, the oldest of them.
  third.Close();
  EXPECT_TRUE(PumpUntil([&] { return server_.OpenConnectionCount() == 2; }));
  replied = Held();
  WireClient fourth(port_);
  EXPECT_TRUE(Deliver(fourth, "s4"));
  EXPECT_TRUE(ClosedQuietly(*oldest));
  EXPECT_TRUE(StillOpen(*younger));
  EXPECT_TRUE(StillOpen(*replied));
  EXPECT_EQ(got_, (std::vector<std::string>{"r1", "s2", "s3", "s4"}));
  EXPECT_EQ(server_.OpenConnectionCount(), 3);
}

TEST_F(ListenerBudgetTest, OneAddressGivesUpItsOwnFirst) {
  Start(8, 2, milliseconds(30000));
  auto a1 = Held("127.0.0.2");
  auto b1 = Held("127.0.0.3");
  auto a2 = Held("127.0.0.2");
  ASSERT_TRUE(a1 && b1 && a2);
  auto a3 = From("127.0.0.2", port_);
  EXPECT_TRUE(Deliver(*a3, "a3"));
  EXPECT_TRUE(ClosedQuietly(*a1));
  EXPECT_TRUE(StillOpen(*b1));
  EXPECT_TRUE(StillOpen(*a2));
  EXPECT_EQ(server_.OpenConnectionCount(), 3);
}

TEST_F(ListenerBudgetTest, AMessageMustArriveInTime) {
  Start(8, 8, milliseconds(400));
  WireClient drip(port_), prompt(port_);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(Deliver(prompt, "p"));
  // A byte every 100 ms of a message that would take a second and a half.
  try {
    for (char c : std::string("00000011hello world")) {
      drip.Send(std::string(1, c));
      if (!drip.Read(1, milliseconds(100)).empty() || drip.Closed()) break;
    }
  } catch (const std::runtime_error&) {  // sent into the closed connection
  }
  EXPECT_EQ(drip.Read(kReply.size(), milliseconds(3000)), "");
  EXPECT_TRUE(drip.Closed());
  EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(2500));
  EXPECT_TRUE(StillOpen(prompt)) << "the close wait is not the message's time";
  EXPECT_EQ(got_, (std::vector<std::string>{"p"}));
}

}  // namespace
}  // namespace intake
