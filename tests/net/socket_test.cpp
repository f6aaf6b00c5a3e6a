#include "net/socket.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/errors.h"
#include "net/socket_error.h"
#include "net/socket_test_access.h"
#include "tests/fixtures/hook_waiter.h"
#include "tests/fixtures/loopback.h"
#include "tests/fixtures/no_spare_descriptor.h"

namespace {

using namespace std::chrono_literals;
using fixtures::LoopbackIp;
using fixtures::PortOf;

struct Pair {
  net::Socket listener, client, server;
};

Pair Connected() {
  Pair p;
  p.listener.Listen(0, 4);
  EXPECT_EQ(p.client.Connect(LoopbackIp(), PortOf(p.listener), 2000ms),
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
  EXPECT_EQ(s.Connect(LoopbackIp(), port, 2000ms), net::Socket::ConnectResult::kFailed);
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
    EXPECT_EQ(e.Code(), net::kWsaConnReset);
    EXPECT_STREQ(e.what(), "10054:Connection reset by peer");
  }
}

// Records every wait and cancel, and waits in poll.
class RecordingWaiter : public net::Waiter {
 public:
  struct Call {
    int fd;
    short events;
    net::Millis limit;
  };
  short Wait(int fd, short events, net::Millis limit) override {
    waits.push_back({fd, events, limit});
    return net::PollWaiter().Wait(fd, events, limit);
  }
  void Cancel(int fd) override { cancels.push_back(fd); }
  void RunPending() override { ++pending_runs; }
  std::vector<Call> waits;
  std::vector<int> cancels;
  int pending_runs = 0;
};

TEST(Socket, SilentPeerTimesOutInItsWaiter) {
  Pair p = Connected();
  RecordingWaiter waiter;
  net::Socket client(p.client.Release(), waiter);
  char buf[64];
  auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(client.Read(buf, sizeof buf, 100ms), net::ESockTimeout);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 100ms);
  EXPECT_LT(took, 2000ms);
  ASSERT_FALSE(waiter.waits.empty());
  EXPECT_EQ(waiter.waits[0].fd, client.Fd());
  EXPECT_EQ(waiter.waits[0].events, POLLIN);
  EXPECT_LE(waiter.waits[0].limit, 100ms);
  EXPECT_EQ(waiter.pending_runs, 0);  // nothing was read
}

TEST(Socket, ReadyDataNeedsNoWaitAndLetsTheWaiterRunPendingWork) {
  Pair p = Connected();
  RecordingWaiter waiter;
  net::Socket client(p.client.Release(), waiter);
  p.server.SendAll("x", 1000ms);
  pollfd ready{client.Fd(), POLLIN, 0};
  ASSERT_EQ(poll(&ready, 1, 1000), 1);
  char buf[8];
  EXPECT_EQ(client.Read(buf, sizeof buf, 1000ms), 1u);
  EXPECT_TRUE(waiter.waits.empty());
  EXPECT_EQ(waiter.pending_runs, 1);
}

TEST(Socket, CloseFromInsideTheWaitEndsRead) {
  Pair p = Connected();
  fixtures::HookWaiter waiter;
  net::Socket client(p.client.Release(), waiter);
  waiter.SetHook([&] { client.Close(); });
  char buf[64];
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(client.Read(buf, sizeof buf, 5000ms), 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2000ms);
  EXPECT_FALSE(client.IsOpen());
}

TEST(Socket, CloseCancelsTheWaitBeforeClosing) {
  RecordingWaiter waiter;
  net::Socket s(waiter);
  ASSERT_EQ(net::test_access::Open(s), 0);
  const int fd = s.Fd();
  s.Close();
  EXPECT_EQ(waiter.cancels, std::vector<int>{fd});
  s.Close();  // closed already: nothing to cancel
  EXPECT_EQ(waiter.cancels.size(), 1u);
}

TEST(Socket, AcceptTimesOut) {
  net::Socket listener;
  listener.Listen(0, 1);
  EXPECT_THROW(listener.Accept(50ms), net::ESockTimeout);
}

TEST(Socket, ListenWithoutThrowingAcceptWithoutWaiting) {
  net::Socket listener;
  ASSERT_EQ(net::test_access::ListenErrno(listener, LoopbackIp(), 0, 4), 0);
  const uint16_t port = PortOf(listener);
  net::Socket taken;
  EXPECT_EQ(net::test_access::AcceptErrno(listener, taken), EAGAIN);
  EXPECT_FALSE(taken.IsOpen());

  net::Socket other;
  EXPECT_EQ(net::test_access::ListenErrno(other, LoopbackIp(), port, 4), EADDRINUSE);
  EXPECT_TRUE(other.IsOpen()) << "stays open, unbound, for another try";

  net::Socket client;
  ASSERT_EQ(client.Connect(LoopbackIp(), port, 2000ms), net::Socket::ConnectResult::kConnected);
  pollfd p{listener.Fd(), POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 2000), 1);
  EXPECT_EQ(net::test_access::AcceptErrno(listener, taken), 0);
  EXPECT_TRUE(taken.IsOpen());
  EXPECT_EQ(ntohs(net::test_access::PeerAddress(taken).sin_port), PortOf(client));
}

// The calls for callers outside net/ answer without an errno: the system's reason, a connection
// or none; what else fails throws as Accept does.
TEST(Socket, ListenAndAcceptWithoutErrno) {
  net::Socket listener;
  ASSERT_TRUE(listener.TryListen(LoopbackIp(), 0, 4));
  const uint16_t port = PortOf(listener);
  EXPECT_FALSE(listener.AcceptWaiting());

  net::Socket other;
  const net::Socket::ListenAnswer busy = other.TryListen(LoopbackIp(), port, 4);
  EXPECT_FALSE(busy);
  EXPECT_EQ(busy.Why(), "Address already in use");
  EXPECT_EQ(busy.Code(), net::Socket::ListenRefusal::kOther) << "a retry may find it free";
  EXPECT_TRUE(other.IsOpen()) << "stays open, unbound, for another try";

  net::Socket client;
  ASSERT_EQ(client.Connect(LoopbackIp(), port, 2000ms), net::Socket::ConnectResult::kConnected);
  pollfd p{listener.Fd(), POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 2000), 1);
  sockaddr_in peer{};
  std::optional<net::Socket> taken = listener.AcceptWaiting(&peer);
  ASSERT_TRUE(taken);
  EXPECT_EQ(ntohs(peer.sin_port), PortOf(client));
  EXPECT_EQ(ntohs(net::test_access::PeerAddress(*taken).sin_port), PortOf(client));
  EXPECT_FALSE(listener.AcceptWaiting()) << "one connection came, one was taken";

  listener.Close();
  try {
    listener.AcceptWaiting();
    ADD_FAILURE() << "a closed socket accepted";
  } catch (const net::ESockError& e) {
    EXPECT_EQ(e.Code(), net::kWsaNotSocket);
  }
}

// No descriptor to be had: the open answers with the system's reason, and the accept throws a
// shortage, not a socket error, leaving the connection pending for later.
TEST(Socket, NoSpareDescriptorIsALocalShortage) {
  net::Socket listener;
  ASSERT_TRUE(listener.TryListen(LoopbackIp(), 0, 4));
  net::Socket client;
  ASSERT_EQ(client.Connect(LoopbackIp(), PortOf(listener), 2000ms),
            net::Socket::ConnectResult::kConnected);
  pollfd p{listener.Fd(), POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 2000), 1);
  core::Answer<> opened;
  std::string shortage;
  {
    const fixtures::NoSpareDescriptor none;
    net::Socket fresh;
    opened = fresh.TryOpen();
    try {
      listener.AcceptWaiting();
    } catch (const core::ELocalShortage& e) {
      shortage = e.what();
    }
  }
  EXPECT_FALSE(opened);
  EXPECT_EQ(opened.Why(), "Too many open files");
  EXPECT_EQ(shortage, "10024:Too many open files");
  EXPECT_TRUE(listener.AcceptWaiting());
  net::Socket fresh;
  EXPECT_TRUE(fresh.TryOpen());
}

TEST(Socket, BoundSocketConnectsFromItsAddressAndRefusesWhileNotListening) {
  net::Socket bound;
  ASSERT_EQ(net::test_access::Bind(bound, LoopbackIp(), 0), 0);
  const uint16_t refused = PortOf(bound);
  net::Socket s;
  EXPECT_EQ(s.Connect(LoopbackIp(), refused, 2000ms), net::Socket::ConnectResult::kFailed);
  EXPECT_EQ(net::test_access::ConnectErrno(s), ECONNREFUSED);

  net::Socket listener;
  listener.Listen(0, 4);
  in_addr from{};
  inet_pton(AF_INET, "127.0.0.2", &from);
  net::Socket client;
  ASSERT_EQ(net::test_access::Bind(client, from, 0), 0);
  ASSERT_EQ(net::test_access::ConnectOpened(client, LoopbackIp(), PortOf(listener), 2000ms),
            net::Socket::ConnectResult::kConnected);
  net::Socket server = listener.Accept(2000ms);
  EXPECT_EQ(net::test_access::PeerAddress(server).sin_addr.s_addr, from.s_addr);

  net::Socket closed;
  EXPECT_THROW(net::test_access::ConnectOpened(closed, LoopbackIp(), PortOf(listener), 100ms),
               net::ESockError);
}

TEST(Socket, AddressQueriesThatDoNotThrowAnswerLikeThoseThatDo) {
  Pair p = Connected();
  const std::optional<sockaddr_in> local = net::test_access::LocalAddressIfAny(p.client);
  const std::optional<sockaddr_in> peer = net::test_access::PeerAddressIfAny(p.server);
  ASSERT_TRUE(local && peer);
  EXPECT_EQ(local->sin_port, net::test_access::LocalAddress(p.client).sin_port);
  EXPECT_EQ(peer->sin_port, local->sin_port);
  EXPECT_EQ(peer->sin_addr.s_addr, local->sin_addr.s_addr);

  net::Socket unconnected;
  ASSERT_EQ(net::test_access::Open(unconnected), 0);
  EXPECT_FALSE(net::test_access::PeerAddressIfAny(unconnected));
  EXPECT_THROW(net::test_access::PeerAddress(unconnected), net::ESockError);
  EXPECT_TRUE(net::test_access::LocalAddressIfAny(unconnected));

  net::Socket closed;
  EXPECT_FALSE(net::test_access::LocalAddressIfAny(closed));
  EXPECT_FALSE(net::test_access::PeerAddressIfAny(closed));
  EXPECT_THROW(net::test_access::LocalAddress(closed), net::ESockError);

  // An aborted socket's calls all give the abort's error, the address queries too.
  p.client.Abort();
  const std::function<void()> queries[] = {[&] { net::test_access::LocalAddress(p.client); },
                                           [&] { net::test_access::PeerAddress(p.client); },
                                           [&] { p.client.LocalEndpoint(); },
                                           [&] { p.client.PeerEndpoint(); }};
  for (const auto& query : queries) {
    try {
      query();
      ADD_FAILURE() << "no error";
    } catch (const net::ESockError& e) {
      EXPECT_EQ(e.Code(), net::kWsaConnAborted);
    }
  }
}

TEST(Socket, AwaitPeerCloseDropsWhatComesAndSeesTheClose) {
  struct Case {
    const char* name;
    bool send_first;
    bool close;
    bool closed;
  } cases[] = {
      {"silent peer", false, false, false},
      {"bytes, no close", true, false, false},
      {"close", false, true, true},
      {"bytes, then close", true, true, true},
  };
  for (const Case& c : cases) {
    Pair p = Connected();
    if (c.send_first) p.client.SendAll(std::string(10000, 'x'), 1000ms);
    if (c.close) p.client.Close();
    EXPECT_EQ(p.server.AwaitPeerClose(c.close ? 2000ms : 100ms), c.closed) << c.name;
  }
}

TEST(Socket, ShutdownWakesAWaitInAnotherThread) {
  Pair p = Connected();
  size_t got = 1;
  std::thread reader([&] {
    char buf[8];
    got = p.server.Read(buf, sizeof buf, 5000ms);
  });
  std::this_thread::sleep_for(50ms);
  p.server.Shutdown();
  reader.join();
  EXPECT_EQ(got, 0u);
  char buf[8];
  EXPECT_EQ(p.client.Read(buf, sizeof buf, 1000ms), 0u) << "the peer sees the end too";
}

TEST(Socket, ReleaseGivesTheDescriptorUp) {
  Pair p = Connected();
  const int fd = p.client.Fd();
  core::UniqueFd released = p.client.Release();
  EXPECT_EQ(released.Get(), fd);
  EXPECT_FALSE(p.client.IsOpen());
  EXPECT_EQ(send(fd, "z", 1, MSG_NOSIGNAL), 1) << "still open";
}

}  // namespace
