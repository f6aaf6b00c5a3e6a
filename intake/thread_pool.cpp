#include "intake/thread_pool.h"

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <utility>

#include "core/thread_annotations.h"

namespace intake {
namespace {

constexpr size_t kThreadStack = 256 * 1024;
constexpr int kMaxWaitingThreads = 64;
constexpr auto kThreadWait = std::chrono::seconds(1);

}  // namespace

struct ThreadPoolState {
  core::Mutex mutex;
  std::condition_variable_any wake;
  std::deque<ThreadPool::Job> work GUARDED_BY(mutex);  // handed to a waiting thread, not yet taken
  int idle GUARDED_BY(mutex) = 0;                      // threads waiting and not yet given work
  bool closing GUARDED_BY(mutex) = false;
};

namespace {

using State = ThreadPoolState;

// Waits a moment for the next job; an empty job when none came.
ThreadPool::Job NextJob(State& s) {
  core::MutexLock lock(s.mutex);
  if (s.closing || s.idle >= kMaxWaitingThreads) return {};
  ++s.idle;
  s.wake.wait_for(s.mutex, kThreadWait,
                  [&]() REQUIRES(s.mutex) { return !s.work.empty() || s.closing; });
  if (!s.work.empty()) {  // whoever handed it over counted this thread as busy again
    ThreadPool::Job next = std::move(s.work.front());
    s.work.pop_front();
    return next;
  }
  --s.idle;
  return {};
}

struct ThreadStart {
  std::shared_ptr<ThreadPoolState> state;
  ThreadPool::Job job;
};

void* RunThread(void* p) {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(p));
  for (ThreadPool::Job job = std::move(start->job); job; job = NextJob(*start->state)) {
    job();
    job = nullptr;  // what the job holds goes before the thread waits
  }
  return nullptr;
}

bool SpawnThread(std::unique_ptr<ThreadStart> start) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_attr_setstacksize(&attr, kThreadStack);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  pthread_t tid;
  const int rc = pthread_create(&tid, &attr, RunThread, start.get());
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  pthread_attr_destroy(&attr);
  if (rc != 0) return false;
  (void)start.release();  // the thread owns it now
  return true;
}

}  // namespace

ThreadPool::ThreadPool() : state_(std::make_shared<ThreadPoolState>()) {}

ThreadPool::~ThreadPool() {
  Close();
}

bool ThreadPool::Start(Job job) {
  {
    core::MutexLock lock(state_->mutex);
    if (state_->closing) return false;
    if (state_->idle > 0) {
      --state_->idle;
      state_->work.push_back(std::move(job));
      state_->wake.notify_one();
      return true;
    }
  }
  return SpawnThread(std::make_unique<ThreadStart>(ThreadStart{state_, std::move(job)}));
}

void ThreadPool::Close() {
  core::MutexLock lock(state_->mutex);
  state_->closing = true;
  state_->wake.notify_all();
}

}  // namespace intake
