#include "intake/thread_pool.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "core/thread_annotations.h"

namespace intake {
namespace {

constexpr size_t kThreadStack = 256 * 1024;
constexpr int kMaxWaitingThreads = 64;
constexpr auto kThreadWait = std::chrono::seconds(1);

}  // namespace

// A thread waiting for its next job. Start hands the job straight to it and wakes it alone: the
// woken thread never takes the pool's lock, so the listener's next Start does not wait for it.
struct IdleThread {
  std::mutex mutex;
  std::condition_variable wake;
  bool woken = false;  // under mutex: `job` is set (empty: the pool closes)
  ThreadPool::Job job;
};

struct ThreadPoolState {
  core::Mutex mutex;
  std::vector<IdleThread*> idle GUARDED_BY(mutex);     // the one idle longest first
  std::deque<ThreadPool::Job> work GUARDED_BY(mutex);  // waiting for a thread (at the maximum)
  int threads GUARDED_BY(mutex) = 0;                   // threads alive
  int max_threads GUARDED_BY(mutex) = 1024;
  bool closing GUARDED_BY(mutex) = false;
};

namespace {

using State = ThreadPoolState;

void Hand(IdleThread& thread, ThreadPool::Job job) {
  // Notified under its lock: once woken, the thread may run the job and end, and its IdleThread
  // with it, before a notify after the lock would have run.
  std::lock_guard lock(thread.mutex);
  thread.job = std::move(job);
  thread.woken = true;
  thread.wake.notify_one();
}

// Waits for a job from Start; false when none came within kThreadWait.
bool AwaitJob(IdleThread& self) {
  std::unique_lock lock(self.mutex);
  return self.wake.wait_for(lock, kThreadWait, [&] { return self.woken; });
}

// The next job: one waiting already, or one that comes within a moment; an empty job when none
// came, and the thread then ends.
ThreadPool::Job NextJob(State& s, IdleThread& self) {
  {
    core::MutexLock lock(s.mutex);
    if (!s.work.empty()) {
      ThreadPool::Job next = std::move(s.work.front());
      s.work.pop_front();
      return next;
    }
    if (s.closing || static_cast<int>(s.idle.size()) >= kMaxWaitingThreads) {
      --s.threads;
      return {};
    }
    self.woken = false;  // no one else knows of `self` until it is listed
    s.idle.push_back(&self);
  }
  if (!AwaitJob(self)) {
    core::MutexLock lock(s.mutex);
    const auto listed = std::find(s.idle.begin(), s.idle.end(), &self);
    if (listed != s.idle.end()) {
      s.idle.erase(listed);
      --s.threads;
      return {};
    }
    // Start took this thread just now: its job is on the way.
  }
  {
    std::unique_lock lock(self.mutex);
    self.wake.wait(lock, [&] { return self.woken; });
  }
  if (self.job) {
    ThreadPool::Job next = std::move(self.job);
    self.job = nullptr;
    return next;
  }
  core::MutexLock lock(s.mutex);  // woken by Close
  --s.threads;
  return {};
}

struct ThreadStart {
  std::shared_ptr<ThreadPoolState> state;
  ThreadPool::Job job;
};

void* RunThread(void* p) {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(p));
  IdleThread self;
  for (ThreadPool::Job job = std::move(start->job); job; job = NextJob(*start->state, self)) {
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
  IdleThread* idle = nullptr;
  {
    core::MutexLock lock(state_->mutex);
    if (state_->closing) return false;
    if (!state_->idle.empty()) {
      // The thread idle for the shortest time: its stack is still warm.
      idle = state_->idle.back();
      state_->idle.pop_back();
    } else if (state_->threads >= state_->max_threads) {
      state_->work.push_back(std::move(job));  // the next thread to finish takes it
      return true;
    } else {
      ++state_->threads;
    }
  }
  if (idle) {
    Hand(*idle, std::move(job));
    return true;
  }
  if (SpawnThread(std::make_unique<ThreadStart>(ThreadStart{state_, std::move(job)}))) return true;
  core::MutexLock lock(state_->mutex);
  --state_->threads;
  return false;
}

void ThreadPool::Close() {
  std::vector<IdleThread*> idle;
  {
    core::MutexLock lock(state_->mutex);
    state_->closing = true;
    idle.swap(state_->idle);
  }
  for (IdleThread* thread : idle) Hand(*thread, nullptr);
}

}  // namespace intake
