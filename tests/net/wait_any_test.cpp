#include "net/wait_any.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "net/socket.h"
#include "tests/fixtures/hook_waiter.h"
#include "tests/fixtures/loopback.h"

namespace {

using namespace std::chrono_literals;
using fixtures::LoopbackIp;
using fixtures::PortOf;

// A listening socket and a connected pair: what the FTP client watches while it waits for the
// data connection (the listener) and hears the control connection (`near`).
struct Sockets {
  Sockets() {
    listener.Listen(0, 4);
    net::Socket other;
    other.Listen(0, 1);
    EXPECT_EQ(near.Connect(LoopbackIp(), PortOf(other), 2000ms),
              net::Socket::ConnectResult::kConnected);
    far = other.Accept(2000ms);
  }
  net::Socket listener, near, far, dialer;
};

// The event-loop stand-in runs the hook while it waits: so whatever the hook makes ready was
// seen through the waiter, not by the first look.
TEST(WaitAny, WakesForWhicheverDescriptorBecomesReadyWhileTheWaiterWaits) {
  enum class Act { kSpeak, kDial, kNothing };
  const struct {
    const char* name;
    Act act;
    int ready, first_revents, second_revents;
  } cases[] = {
      {"the connected peer speaks", Act::kSpeak, 1, 0, POLLIN},
      {"someone dials the listener", Act::kDial, 1, POLLIN, 0},
      {"nothing happens: time-out", Act::kNothing, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sockets s;
    fixtures::HookWaiter waiter([&] {
      if (c.act == Act::kSpeak) s.far.SendAll("x", 1000ms);
      if (c.act == Act::kDial && !s.dialer.IsOpen())
        s.dialer.Connect(LoopbackIp(), PortOf(s.listener), 1000ms);
    });
    pollfd fds[] = {{s.listener.Fd(), POLLIN, 0}, {s.near.Fd(), POLLIN, 0}};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(net::WaitAny(waiter, fds, 300ms), c.ready);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(fds[0].revents, c.first_revents);
    EXPECT_EQ(fds[1].revents, c.second_revents);
    EXPECT_GE(waiter.Waits(), 1);
    if (c.ready == 0) {
      EXPECT_GE(took, 300ms);
    }
    EXPECT_LT(took, 2000ms);
  }
}

TEST(WaitAny, ReadyAlreadyNeedsNoWaitAndSkipsNegativeDescriptors) {
  Sockets s;
  s.far.SendAll("x", 1000ms);
  fixtures::HookWaiter waiter;
  pollfd probe{s.near.Fd(), POLLIN, 0};
  ASSERT_EQ(::poll(&probe, 1, 1000), 1);
  pollfd fds[] = {{-1, POLLIN, 0}, {s.listener.Fd(), POLLIN, 0}, {s.near.Fd(), POLLIN, 0}};
  EXPECT_EQ(net::WaitAny(waiter, fds, 1000ms), 1);
  EXPECT_EQ(fds[0].revents, 0);
  EXPECT_EQ(fds[1].revents, 0);
  EXPECT_EQ(fds[2].revents, POLLIN);
  EXPECT_EQ(waiter.Waits(), 0);
}

}  // namespace

namespace {

// The program's second stop (Abort, from a handler that the wait runs) ends the wait on the
// set at once, though no descriptor of it is ready or closed.
TEST(WaitAny, AnAbortTokenEndsTheWait) {
  Sockets s;
  net::AbortToken token;
  int hooks = 0;
  fixtures::HookWaiter waiter([&] {
    if (++hooks == 5) token.Abort();
  });
  pollfd fds[] = {{s.listener.Fd(), POLLIN, 0}, {s.near.Fd(), POLLIN, 0}};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(net::WaitAny(waiter, fds, 20s, &token), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(hooks, 5);
  // Aborted, a later wait does not sleep at all, until the token is rearmed.
  EXPECT_EQ(net::WaitAny(waiter, fds, 20s, &token), 0);
  EXPECT_EQ(hooks, 5);
  token.Rearm();
  s.far.SendAll("x", 1000ms);
  EXPECT_EQ(net::WaitAny(waiter, fds, 1000ms, &token), 1);
}

}  // namespace
