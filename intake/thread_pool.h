// Threads for the listener's connections. Each job runs on a thread of its own: one that
// finished its last job a moment ago and waits for the next, or a new one. So a stream of
// short connections does not pay for creating a thread each (most of a message's cost
// otherwise), while every open connection still has its own thread. There are never more
// threads than the pool's maximum: at it, a job waits for the next thread to finish its own.
// Threads are detached, have a small stack and block every signal, so that signals go to the
// user-interface thread. An error that leaves a job ends that job alone, with a line on standard
// error ("Skelmer: a connection ended: " and the error's text): its thread, still counted, goes
// on to the next. Jobs settle what they hold before their error leaves them.
// Start and Close are called from one thread; jobs run on the pool's threads.
#pragma once

#include <functional>
#include <memory>

namespace intake {

struct ThreadPoolState;

class ThreadPool {
 public:
  using Job = std::function<void()>;

  explicit ThreadPool(int max_threads = 1024);
  // Closes. Running jobs go on to their end on their threads.
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Runs `job` on a waiting thread or a new one, or, with the maximum of threads busy, on the
  // first of them to finish. False when no thread could be had (the job is not run) or the pool
  // is closed. Throws std::bad_alloc, with the job not run and the count of threads as before,
  // when memory lacks.
  bool Start(Job job);
  // For jobs started from now on.
  void SetMaxThreads(int max_threads);
  // Waiting threads end at once; threads that finish a job afterwards end too.
  void Close();

 private:
  std::shared_ptr<ThreadPoolState> state_;  // shared with the threads, which may outlive the pool
};

}  // namespace intake
