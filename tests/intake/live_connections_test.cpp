#include "intake/live_connections.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/fixtures/loopback.h"

namespace intake {
namespace {

using namespace std::chrono_literals;

// A connected pair on loopback: the listener's side and the sender's.
struct Pair {
  net::Socket served, sender;
};

Pair Connected() {
  uint16_t port = 0;
  net::Socket listener = fixtures::ListenOnLoopback(0, 4, &port);
  Pair p;
  EXPECT_EQ(p.sender.Connect(fixtures::LoopbackIp(), port, 2000ms),
            net::Socket::ConnectResult::kConnected);
  p.served = listener.Accept(2000ms);
  return p;
}

TEST(LiveConnectionsTest, RemoveClosesAndEmptiesTheList) {
  LiveConnections live;
  Pair a = Connected(), b = Connected();
  net::Socket& first = live.Add(std::move(a.served)).socket;
  net::Socket& second = live.Add(std::move(b.served)).socket;
  EXPECT_EQ(live.Count(), 2);
  EXPECT_FALSE(live.WaitUntilEmpty(10ms));
  live.Remove(first);
  char byte;
  EXPECT_EQ(a.sender.Read(&byte, 1, 2000ms), 0u) << "removed connections are closed";
  EXPECT_EQ(live.Count(), 1);
  std::thread later([&] {
    std::this_thread::sleep_for(50ms);
    live.Remove(second);
  });
  EXPECT_TRUE(live.WaitUntilEmpty(5000ms));
  later.join();
  EXPECT_EQ(live.Count(), 0);
}

TEST(LiveConnectionsTest, ShutdownAllEndsTheWaitsOfTheirThreads) {
  LiveConnections live;
  std::vector<Pair> pairs;
  for (int i = 0; i < 3; ++i) pairs.push_back(Connected());
  std::vector<std::thread> threads;
  for (Pair& p : pairs) {
    net::Socket& s = live.Add(std::move(p.served)).socket;
    threads.emplace_back([&live, &s] {
      char buf[8];
      s.Read(buf, sizeof buf, std::chrono::milliseconds(10000));
      live.Remove(s);
    });
  }
  std::this_thread::sleep_for(50ms);
  const auto start = std::chrono::steady_clock::now();
  live.ShutdownAll();
  EXPECT_TRUE(live.WaitUntilEmpty(5000ms));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5000ms);
  for (auto& t : threads) t.join();
}

}  // namespace
}  // namespace intake
