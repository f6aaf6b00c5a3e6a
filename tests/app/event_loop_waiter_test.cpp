#include "app/event_loop_waiter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <chrono>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A pipe whose read end a wait watches; the test writes to make it readable.
class Pipe {
 public:
  Pipe() { EXPECT_EQ(pipe2(fds_, O_CLOEXEC | O_NONBLOCK), 0); }
  ~Pipe() {
    CloseRead();
    ::close(fds_[1]);
  }
  int ReadEnd() const { return fds_[0]; }
  void Write() { EXPECT_EQ(::write(fds_[1], "x", 1), 1); }
  void CloseRead() {
    if (fds_[0] >= 0) ::close(fds_[0]);
    fds_[0] = -1;
  }

 private:
  int fds_[2] = {-1, -1};
};

TEST(EventLoopWaiterTest, HandlersRunWhileItWaitsUntilTheDescriptorIsReady) {
  app::EventLoopWaiter waiter;
  Pipe pipe;
  int ticks = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    if (++ticks == 3) pipe.Write();  // a handler makes the descriptor ready
  });
  tick.start(20);
  const auto start = Clock::now();
  EXPECT_EQ(waiter.Wait(pipe.ReadEnd(), POLLIN, 5000ms) & POLLIN, POLLIN);
  EXPECT_EQ(ticks, 3);
  EXPECT_LT(Clock::now() - start, 4000ms);
}

TEST(EventLoopWaiterTest, ReadyAtOnceAndWritable) {
  app::EventLoopWaiter waiter;
  Pipe pipe;
  pipe.Write();
  EXPECT_EQ(waiter.Wait(pipe.ReadEnd(), POLLIN, 5000ms) & POLLIN, POLLIN);
  int out[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  EXPECT_EQ(waiter.Wait(out[1], POLLOUT, 5000ms) & POLLOUT, POLLOUT);
  ::close(out[0]);
  ::close(out[1]);
}

TEST(EventLoopWaiterTest, LimitEndsTheWaitWithNothing) {
  app::EventLoopWaiter waiter;
  Pipe pipe;
  const auto start = Clock::now();
  EXPECT_EQ(waiter.Wait(pipe.ReadEnd(), POLLIN, 150ms), 0);
  const auto took = Clock::now() - start;
  EXPECT_GE(took, 150ms);
  EXPECT_LT(took, 3000ms);
}

TEST(EventLoopWaiterTest, CancelFromAHandlerEndsTheWaitSoTheDescriptorCanClose) {
  app::EventLoopWaiter waiter;
  Pipe pipe;
  QTimer::singleShot(30, [&] {
    waiter.Cancel(pipe.ReadEnd());
    pipe.CloseRead();
  });
  const auto start = Clock::now();
  EXPECT_EQ(waiter.Wait(pipe.ReadEnd(), POLLIN, 5000ms), 0);
  EXPECT_LT(Clock::now() - start, 4000ms);
  waiter.Cancel(12345);  // no wait in progress: harmless
}

TEST(EventLoopWaiterTest, WaitsNestAndEachEndsOnItsOwnDescriptor) {
  app::EventLoopWaiter waiter;
  Pipe outer, inner;
  short inner_result = -1;
  QTimer::singleShot(10, [&] {
    QTimer::singleShot(20, [&] { inner.Write(); });
    inner_result = waiter.Wait(inner.ReadEnd(), POLLIN, 5000ms);
    outer.Write();
  });
  EXPECT_EQ(waiter.Wait(outer.ReadEnd(), POLLIN, 5000ms) & POLLIN, POLLIN);
  EXPECT_EQ(inner_result & POLLIN, POLLIN);
}

TEST(EventLoopWaiterTest, RunPendingDispatchesWaitingEvents) {
  app::EventLoopWaiter waiter;
  bool ran = false;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [&] { ran = true; }, Qt::QueuedConnection);
  for (int i = 0; i < 100 && !ran; ++i) {
    waiter.RunPending();
    usleep(2000);  // past its rationing
  }
  EXPECT_TRUE(ran);
}

}  // namespace
