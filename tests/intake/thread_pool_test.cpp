#include "intake/thread_pool.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <thread>

#include "core/errors.h"

namespace intake {
namespace {

using namespace std::chrono_literals;

// Waits (bounded) until `done` holds.
template <typename Pred>
bool WaitFor(Pred done, std::chrono::milliseconds limit = 5000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
  return done();
}

TEST(ThreadPoolTest, EachRunningJobHasAThreadOfItsOwn) {
  ThreadPool pool;
  std::mutex m;
  std::condition_variable cv;
  int arrived = 0;
  constexpr int kJobs = 8;
  std::atomic<int> finished{0};
  for (int i = 0; i < kJobs; ++i) {
    ASSERT_TRUE(pool.Start([&] {
      {
        std::unique_lock lock(m);
        ++arrived;
        cv.notify_all();
        // Only ends once every job runs at the same time.
        cv.wait_for(lock, 5s, [&] { return arrived == kJobs; });
      }
      ++finished;  // the job's last touch of this test's state
    }));
  }
  EXPECT_TRUE(WaitFor([&] { return finished == kJobs; }));
  std::lock_guard lock(m);
  EXPECT_EQ(arrived, kJobs);
}

TEST(ThreadPoolTest, AThreadThatFinishedTakesTheNextJobWithItsSignalsBlocked) {
  ThreadPool pool;
  std::mutex m;
  std::set<std::thread::id> ids;
  std::atomic<int> done{0};
  std::atomic<bool> signals_blocked{true};
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(pool.Start([&] {
      sigset_t mask;
      pthread_sigmask(SIG_SETMASK, nullptr, &mask);
      if (!sigismember(&mask, SIGTERM) || !sigismember(&mask, SIGINT)) signals_blocked = false;
      {
        std::lock_guard lock(m);
        ids.insert(std::this_thread::get_id());
      }
      ++done;  // the job's last touch of this test's state
    }));
    // The job before has ended and its thread waits for the next.
    ASSERT_TRUE(WaitFor([&] { return done == i + 1; }));
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_TRUE(signals_blocked);
  std::lock_guard lock(m);
  EXPECT_LT(ids.size(), 20u) << "every job had a new thread";
}

TEST(ThreadPoolTest, AtItsMaximumAJobWaitsForAThreadToFinish) {
  ThreadPool pool(2);
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  std::atomic<int> running{0}, most{0}, finished{0};
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(pool.Start([&] {
      const int now = ++running;
      for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
      }
      {
        std::unique_lock lock(m);
        cv.wait_for(lock, 5s, [&] { return release; });
      }
      --running;
      ++finished;  // the job's last touch of this test's state
    }));
  }
  EXPECT_TRUE(WaitFor([&] { return running == 2; }));
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(running, 2) << "a third thread was made";
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  EXPECT_TRUE(WaitFor([&] { return finished == 5; }));
  EXPECT_EQ(most, 2);
}

int ThreadsOfThisProcess() {
  int count = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    ++count;
  return count;
}

// Idle threads end after their wait, or at once on Close; jobs handed to waiting threads run,
// each once.
TEST(ThreadPoolTest, IdleThreadsEndAfterTheirWaitOrAtClose) {
  std::thread([] {}).join();  // threads that the runtime makes at the first one are there now
  const int before = ThreadsOfThisProcess();
  ThreadPool pool;
  std::atomic<int> ran{0};
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(pool.Start([&] { ++ran; }));
  ASSERT_TRUE(WaitFor([&] { return ran == 4; }));
  EXPECT_GT(ThreadsOfThisProcess(), before);
  EXPECT_TRUE(WaitFor([&] { return ThreadsOfThisProcess() == before; }, 3000ms))
      << "idle threads outlived their wait";
  // Each Start meets the thread of the job before waiting.
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(pool.Start([&] { ++ran; }));
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(WaitFor([&] { return ran == 44; }));
  pool.Close();
  EXPECT_TRUE(WaitFor([&] { return ThreadsOfThisProcess() == before; }, 500ms))
      << "Close left idle threads waiting";
  EXPECT_EQ(ran, 44);
}

// An error that leaves a job ends that job alone, with its line on standard error: the one
// thread the pool may have takes every later job.
TEST(ThreadPoolTest, AJobThatThrowsEndsOnlyItself) {
  ThreadPool pool(1);
  std::mutex m;
  std::set<std::thread::id> ids;
  std::atomic<int> ran{0};
  const ThreadPool::Job throwing[] = {
      [] { throw std::bad_alloc(); },
      [] { throw core::ELocalShortage("10024:Too many open files"); },
  };
  testing::internal::CaptureStderr();
  for (const ThreadPool::Job& job : throwing) {
    EXPECT_TRUE(pool.Start(job));
    EXPECT_TRUE(pool.Start([&] {
      {
        std::lock_guard lock(m);
        ids.insert(std::this_thread::get_id());
      }
      ++ran;  // the job's last touch of this test's state
    }));
  }
  const bool all_ran = WaitFor([&] { return ran == 2; });
  const std::string lines = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(all_ran);
  EXPECT_EQ(lines, "Skelmer: a connection ended: " + std::string(std::bad_alloc().what()) +
                       "\nSkelmer: a connection ended: 10024:Too many open files\n");
  std::lock_guard lock(m);
  EXPECT_EQ(ids.size(), 1u);
}

TEST(ThreadPoolTest, ClosedPoolStartsNothing) {
  ThreadPool pool;
  pool.Close();
  bool ran = false;
  EXPECT_FALSE(pool.Start([&] { ran = true; }));
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace intake
