#include "intake/thread_pool.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/record_hook.h"
#include "core/thread_annotations.h"

namespace intake {
namespace {

constexpr size_t kThreadStack = 256 * 1024;
constexpr int kMaxWaitingThreads = 64;
constexpr auto kThreadWait = std::chrono::milliseconds(1000);

}  // namespace

// A thread waiting for its next job. Start hands the job straight to it and wakes it alone: the
// woken thread never takes the pool's lock, so the listener's next Start does not wait for it.
struct IdleThread {
  core::Mutex mutex;
  std::condition_variable_any wake;
  bool woken GUARDED_BY(mutex) = false;  // `job` is set (empty: the pool closes)
  ThreadPool::Job job GUARDED_BY(mutex);
};

struct ThreadPoolState {
  // Room for every waiting thread, so that a thread that goes idle never needs memory.
  ThreadPoolState() { idle.reserve(kMaxWaitingThreads); }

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
  core::MutexLock lock(thread.mutex);
  thread.job = std::move(job);
  thread.woken = true;
  thread.wake.notify_one();
}

// The job handed to `self` within `limit` (an empty one when the pool closes); nullopt when none
// came.
std::optional<ThreadPool::Job> AwaitJob(IdleThread& self, std::chrono::milliseconds limit) {
  core::MutexLock lock(self.mutex);
  if (!self.wake.wait_for(self.mutex, limit, [&]() REQUIRES(self.mutex) { return self.woken; }))
    return std::nullopt;
  self.woken = false;
  ThreadPool::Job job = std::move(self.job);
  self.job = nullptr;
  return job;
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
    s.idle.push_back(&self);
  }
  std::optional<ThreadPool::Job> job = AwaitJob(self, kThreadWait);
  if (!job) {
    core::MutexLock lock(s.mutex);
    const auto listed = std::find(s.idle.begin(), s.idle.end(), &self);
    if (listed != s.idle.end()) {
      s.idle.erase(listed);
      --s.threads;
      return {};
    }
  }
  // Start or Close took this thread just as its wait ended: what they hand over is on the way.
  while (!job) job = AwaitJob(self, kThreadWait);
  if (*job) return std::move(*job);
  core::MutexLock lock(s.mutex);  // woken by Close
  --s.threads;
  return {};
}

// What a new thread needs, all made by Start, where a lack of memory can be met: the thread
// itself needs none outside its jobs.
struct ThreadStart {
  ThreadStart(std::shared_ptr<ThreadPoolState> s, ThreadPool::Job j)
      : state(std::move(s)), job(std::move(j)) {}
  std::shared_ptr<ThreadPoolState> state;
  ThreadPool::Job job;
  IdleThread self;
};

// An error that leaves a job (a shortage: no memory, no descriptor) ends that job only; the
// thread stays counted and goes on to the next. Without memory for the line, the line is lost.
void RunJob(ThreadPool::Job& job) {
  try {
    job();
  } catch (const std::exception& e) {
    try {
      core::RecordLine(core::RecordLevel::kWarning, std::string("a connection ended: ") + e.what());
    } catch (const std::bad_alloc&) {
    }
  }
  job = nullptr;  // what the job holds goes before the thread waits
}

void* RunThread(void* p) {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(p));
  for (ThreadPool::Job job = std::move(start->job); job; job = NextJob(*start->state, start->self))
    RunJob(job);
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

// A thread that Start counted before making it: uncounted again unless Made(), also when making
// its start runs out of memory.
class CountedThread {
 public:
  explicit CountedThread(State& s) : s_(s) {}
  ~CountedThread() {
    if (made_) return;
    core::MutexLock lock(s_.mutex);
    --s_.threads;
  }
  CountedThread(const CountedThread&) = delete;
  CountedThread& operator=(const CountedThread&) = delete;
  void Made() { made_ = true; }

 private:
  State& s_;
  bool made_ = false;
};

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
  CountedThread counted(*state_);
  if (!SpawnThread(std::make_unique<ThreadStart>(state_, std::move(job)))) return false;
  counted.Made();
  return true;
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
