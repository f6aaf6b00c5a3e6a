// The time a request may take to arrive, from the connection's start or the end of the request
// before on it to its last byte: a connection over its time is shut down, however steadily it
// trickles (the server's own time-out counts only silence). Thread-safe; a thread of its own
// looks every 100 ms.
#pragma once

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "core/thread_annotations.h"

namespace web {

class ArrivalWatch {
 public:
  using Clock = std::chrono::steady_clock;
  struct Connection;

  explicit ArrivalWatch(Clock::duration limit);
  ~ArrivalWatch();
  ArrivalWatch(const ArrivalWatch&) = delete;
  ArrivalWatch& operator=(const ArrivalWatch&) = delete;

  // A new connection on `fd`, its first request arriving from now.
  Connection* Opened(int fd) EXCLUDES(mutex_);
  // Its request has arrived whole: not watched while it is answered.
  void Arrived(Connection* c) EXCLUDES(mutex_);
  // Its request was answered: the next one arrives from now.
  void Answered(Connection* c) EXCLUDES(mutex_);
  // Forgets it, before its descriptor is closed.
  void Closed(Connection* c) EXCLUDES(mutex_);

 private:
  void Watch();

  const Clock::duration limit_;
  core::Mutex mutex_;
  std::set<Connection*> open_ GUARDED_BY(mutex_);
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

}  // namespace web
