#include "web/arrival_watch.h"

#include <sys/socket.h>

namespace web {

struct ArrivalWatch::Connection {
  int fd = -1;
  Clock::time_point since;
  bool arriving = true;
};

ArrivalWatch::ArrivalWatch(Clock::duration limit) : limit_(limit), thread_([this] { Watch(); }) {}

ArrivalWatch::~ArrivalWatch() {
  stop_ = true;
  thread_.join();
  core::MutexLock lock(mutex_);
  for (Connection* c : open_) delete c;
}

ArrivalWatch::Connection* ArrivalWatch::Opened(int fd) {
  auto* c = new Connection{fd, Clock::now(), true};
  core::MutexLock lock(mutex_);
  open_.insert(c);
  return c;
}

void ArrivalWatch::Arrived(Connection* c) {
  core::MutexLock lock(mutex_);
  if (c) c->arriving = false;
}

void ArrivalWatch::Answered(Connection* c) {
  core::MutexLock lock(mutex_);
  if (!c) return;
  c->arriving = true;
  c->since = Clock::now();
}

void ArrivalWatch::Closed(Connection* c) {
  core::MutexLock lock(mutex_);
  if (open_.erase(c)) delete c;
}

void ArrivalWatch::Watch() {
  while (!stop_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const Clock::time_point now = Clock::now();
    core::MutexLock lock(mutex_);
    // Under the lock: Closed runs before the descriptor is closed, so it is still this
    // connection's. The server then sees the end of its input and closes it.
    for (Connection* c : open_) {
      if (c->arriving && now - c->since > limit_) {
        ::shutdown(c->fd, SHUT_RDWR);
        c->arriving = false;
      }
    }
  }
}

}  // namespace web
