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
  std::deque<ThreadPool::Job> work GUARDED_BY(mutex);  // not yet taken by a thread
  int waiting GUARDED_BY(mutex) = 0;                   // threads waiting for work
  int threads GUARDED_BY(mutex) = 0;                   // threads alive
  int max_threads GUARDED_BY(mutex) = 1024;
  bool closing GUARDED_BY(mutex) = false;
};

namespace {

using State = ThreadPoolState;

ThreadPool::Job Take(State& s) REQUIRES(s.mutex) {
  ThreadPool::Job next = std::move(s.work.front());
  s.work.pop_front();
  return next;
}

// The next job: one waiting already, or one that comes within a moment; an empty job when none
// came, and the thread then ends.
ThreadPool::Job NextJob(State& s) {
  core::MutexLock lock(s.mutex);
  if (!s.work.empty()) return Take(s);
  if (!s.closing && s.waiting < kMaxWaitingThreads) {
    ++s.waiting;
    s.wake.wait_for(s.mutex, kThreadWait,
                    [&]() REQUIRES(s.mutex) { return !s.work.empty() || s.closing; });
    --s.waiting;
    if (!s.work.empty()) return Take(s);
  }
  --s.threads;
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

ThreadPool::ThreadPool(int max_threads) : state_(std::make_shared<ThreadPoolState>()) {
  SetMaxThreads(max_threads);
}

void ThreadPool::SetMaxThreads(int max_threads) {
  core::MutexLock lock(state_->mutex);
  state_->max_threads = max_threads;
}

ThreadPool::~ThreadPool() {
  Close();
}

bool ThreadPool::Start(Job job) {
  {
    core::MutexLock lock(state_->mutex);
    if (state_->closing) return false;
    // A waiting thread takes it; at the maximum, the next thread to finish does.
    if (state_->waiting > static_cast<int>(state_->work.size()) ||
        state_->threads >= state_->max_threads) {
      state_->work.push_back(std::move(job));
      state_->wake.notify_one();
      return true;
    }
    ++state_->threads;
  }
  if (SpawnThread(std::make_unique<ThreadStart>(ThreadStart{state_, std::move(job)}))) return true;
  core::MutexLock lock(state_->mutex);
  --state_->threads;
  return false;
}

void ThreadPool::Close() {
  core::MutexLock lock(state_->mutex);
  state_->closing = true;
  state_->wake.notify_all();
}

}  // namespace intake
