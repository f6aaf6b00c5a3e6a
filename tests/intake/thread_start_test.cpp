#include "intake/thread_start.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "tests/fixtures/failing_thread_starts.h"

namespace intake {
namespace {

using namespace std::chrono_literals;

bool Blocked(int signal) {
  sigset_t mask;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  return sigismember(&mask, signal) == 1;
}

// The caller's mask is its own again after a start, whether the start worked or not, and the
// new thread blocks every signal.
TEST(ThreadStartTest, TheNewThreadBlocksSignalsAndTheCallersMaskStays) {
  sigset_t one, before;
  sigemptyset(&one);
  sigaddset(&one, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &one, &before);
  std::atomic<int> ran{0};
  std::atomic<bool> all_blocked{false};
  ASSERT_EQ(StartThread([&] {
              all_blocked = Blocked(SIGTERM) && Blocked(SIGINT) && Blocked(SIGHUP);
              ++ran;
            }),
            0);
  for (int i = 0; i < 5000 && ran == 0; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(ran, 1);
  EXPECT_TRUE(all_blocked);
  EXPECT_TRUE(Blocked(SIGUSR1));
  EXPECT_FALSE(Blocked(SIGTERM)) << "the caller kept the new thread's mask";
  {
    const fixtures::FailingThreadStarts failing;
    EXPECT_EQ(StartThread([&] { ++ran; }), EAGAIN);
  }
  EXPECT_TRUE(Blocked(SIGUSR1));
  EXPECT_FALSE(Blocked(SIGTERM)) << "a failed start left every signal blocked";
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(ran, 1);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace
}  // namespace intake
