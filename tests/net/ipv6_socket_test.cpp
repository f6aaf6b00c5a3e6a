// The socket layer over the IPv6 loopback, and connecting to the first address that answers.
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "net/socket.h"
#include "net/socket_test_access.h"
#include "tests/fixtures/ipv6_loopback.h"
#include "tests/fixtures/loopback.h"

namespace {

using namespace std::chrono_literals;
using net::Address;
using net::Socket;

TEST(Ipv6Socket, ListenConnectAcceptAndAddressesOnLoopback) {
  SKIP_WITHOUT_IPV6_LOOPBACK();
  Socket listener;
  ASSERT_TRUE(listener.TryListen(Address::Loopback(AF_INET6), 4));
  const uint16_t port = fixtures::PortOf(listener);
  ASSERT_NE(port, 0);
  EXPECT_EQ(listener.LocalEndpoint().TextWithPort(), "[::1]:" + std::to_string(port));
  EXPECT_FALSE(net::test_access::LocalAddressIfAny(listener)) << "no IPv4 form for an IPv6 socket";

  Socket client;
  ASSERT_EQ(client.Connect(Address::Loopback(AF_INET6, port), 2000ms),
            Socket::ConnectResult::kConnected);
  Address peer;
  std::optional<Socket> server;
  for (int i = 0; i < 100 && !server; ++i) {
    server = listener.AcceptWaiting(&peer);
    if (!server) std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(server);
  EXPECT_EQ(peer.Text(), "::1");
  EXPECT_EQ(peer.Port(), client.LocalEndpoint().Port());
  EXPECT_EQ(server->PeerEndpoint().TextWithPort(), client.LocalEndpoint().TextWithPort());
  EXPECT_EQ(client.PeerEndpoint().TextWithPort(), "[::1]:" + std::to_string(port));

  server->SendAll("six", 1000ms);
  char buf[8];
  size_t got = 0;
  while (got < 3) {
    const size_t n = client.Read(buf + got, sizeof buf - got, 1000ms);
    ASSERT_GT(n, 0u);
    got += n;
  }
  EXPECT_EQ(std::string(buf, got), "six");
}

// "::" with IPV6_V6ONLY off takes IPv4 connections too, their peers read as IPv4; with it on
// the IPv4 loopback finds nobody there.
TEST(Ipv6Socket, V6OnlyDecidesWhetherIpv4ComesIn) {
  SKIP_WITHOUT_IPV6_LOOPBACK();
  for (const bool v6_only : {false, true}) {
    SCOPED_TRACE(v6_only);
    Socket listener;
    ASSERT_TRUE(listener.TryListen(Address::Any(AF_INET6), 4, v6_only));
    const uint16_t port = fixtures::PortOf(listener);
    Socket client;
    const Socket::ConnectResult r = client.Connect(fixtures::LoopbackIp(), port, 2000ms);
    if (v6_only) {
      EXPECT_EQ(r, Socket::ConnectResult::kFailed);
      continue;
    }
    ASSERT_EQ(r, Socket::ConnectResult::kConnected);
    Address peer;
    std::optional<Socket> server;
    for (int i = 0; i < 100 && !server; ++i) {
      server = listener.AcceptWaiting(&peer);
      if (!server) std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(server);
    EXPECT_EQ(peer.TextWithPort(), "127.0.0.1:" + std::to_string(fixtures::PortOf(client)));
    EXPECT_EQ(net::test_access::PeerAddress(*server).sin_port,
              net::test_access::LocalAddress(client).sin_port)
        << "the IPv4 form still serves callers of IPv4";
  }
}

TEST(Ipv6Socket, ConnectFirstGoesOnUntilOneAnswers) {
  SKIP_WITHOUT_IPV6_LOOPBACK();
  Socket listener;
  ASSERT_TRUE(listener.TryListen(Address::Loopback(AF_INET6), 4));
  const uint16_t port = fixtures::PortOf(listener);
  const uint16_t closed = fixtures::ClosedLoopbackPort();
  const Address refused = Address::Loopback(AF_INET, closed);
  const Address answers = Address::Loopback(AF_INET6, port);

  Socket client;
  EXPECT_EQ(client.ConnectFirst({refused, answers}, 2000ms), Socket::ConnectResult::kConnected);
  EXPECT_EQ(client.PeerEndpoint().TextWithPort(), answers.TextWithPort());

  Socket other;
  EXPECT_EQ(other.ConnectFirst({refused, Address::Loopback(AF_INET6, closed)}, 2000ms),
            Socket::ConnectResult::kFailed);
  EXPECT_EQ(other.ConnectFailureText(), "Connection refused");
  EXPECT_FALSE(other.IsOpen());
  EXPECT_EQ(other.ConnectFirst({}, 2000ms), Socket::ConnectResult::kFailed);
}

}  // namespace
