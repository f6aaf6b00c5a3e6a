#include "net/socket.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "net/event_pump.h"
#include "net/socket_error.h"

namespace {

using namespace std::chrono_literals;

in_addr Loopback() {
  in_addr a{};
  inet_pton(AF_INET, "127.0.0.1", &a);
  return a;
}

uint16_t PortOf(const net::Socket& s) {
  return ntohs(s.LocalAddress().sin_port);
}

struct Pair {
  net::Socket listener, client, server;
};

Pair Connected() {
  Pair p;
  p.listener.Listen(0, 4);
  EXPECT_EQ(p.client.Connect(Loopback(), PortOf(p.listener), 2000ms),
            net::Socket::ConnectResult::kConnected);
  p.server = p.listener.Accept(2000ms);
  return p;
}

TEST(Socket, ConnectToClosedPortFails) {
  net::Socket probe;
  probe.Listen(0, 1);
  uint16_t port = PortOf(probe);
  probe.Close();  // nothing listens there now
  net::Socket s;
  EXPECT_EQ(s.Connect(Loopback(), port, 2000ms), net::Socket::ConnectResult::kFailed);
  EXPECT_FALSE(s.IsOpen());
}

TEST(Socket, SendReadAndOrderlyClose) {
  Pair p = Connected();
  p.server.SendAll("hello", 1000ms);
  char buf[64];
  size_t got = 0;
  while (got < 5) {
    size_t n = p.client.Read(buf + got, sizeof buf - got, 1000ms);
    ASSERT_GT(n, 0u);
    got += n;
  }
  EXPECT_EQ(std::string(buf, got), "hello");
  p.server.Close();
  EXPECT_EQ(p.client.Read(buf, sizeof buf, 1000ms), 0u);
}

TEST(Socket, ResetIs10054) {
  Pair p = Connected();
  linger lg{1, 0};
  ASSERT_EQ(setsockopt(p.server.Fd(), SOL_SOCKET, SO_LINGER, &lg, sizeof lg), 0);
  p.server.Close();
  char buf[64];
  try {
    p.client.Read(buf, sizeof buf, 1000ms);
    FAIL() << "no error";
  } catch (const net::ESockError& e) {
    EXPECT_EQ(e.Code(), 10054);
    EXPECT_STREQ(e.what(), "10054:Connection reset by peer");
  }
}

TEST(Socket, SilentPeerTimesOutWhilePumping) {
  Pair p = Connected();
  int pumps = 0;
  net::SetEventPump([&] { ++pumps; });
  char buf[64];
  auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(p.client.Read(buf, sizeof buf, 100ms), net::ESockTimeout);
  auto took = std::chrono::steady_clock::now() - start;
  net::SetEventPump({});
  EXPECT_GE(took, 100ms);
  EXPECT_LT(took, 2000ms);
  EXPECT_GE(pumps, 10);  // a pump at least every few milliseconds of the wait
}

TEST(Socket, DisconnectFromPumpEndsRead) {
  Pair p = Connected();
  net::SetEventPump([&] { p.client.Close(); });
  char buf[64];
  EXPECT_EQ(p.client.Read(buf, sizeof buf, 1000ms), 0u);
  net::SetEventPump({});
}

TEST(Socket, AcceptTimesOut) {
  net::Socket listener;
  listener.Listen(0, 1);
  EXPECT_THROW(listener.Accept(50ms), net::ESockTimeout);
}

}  // namespace
