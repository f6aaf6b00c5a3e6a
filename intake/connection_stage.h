// Where a live connection stands. Its serving thread moves it on (reading, delivering,
// awaiting the close); the listener moves it to closing when it gives the connection up, which
// it may only do while the connection reads or awaits the close. Thread-safe.
#pragma once

#include <atomic>
#include <chrono>

namespace intake {

enum class Stage {
  kReading,        // its message is not complete yet; since: the accept
  kDelivering,     // a complete message is being handed over and answered
  kAwaitingClose,  // replied, waiting for the sender's close; since: the reply
  kClosing,        // given up, its thread is ending
};

class ConnectionStage {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ConnectionStage(Clock::time_point accepted)
      : since_(accepted.time_since_epoch().count()) {}

  Stage Now() const { return stage_.load(); }
  Clock::time_point Since() const { return Clock::time_point(Clock::duration(since_.load())); }

  // Moves from `from` to `to`, unless the other side moved it first; true when it moved.
  bool Move(Stage from, Stage to, Clock::time_point since = Clock::now()) {
    if (!stage_.compare_exchange_strong(from, to)) return false;
    since_ = since.time_since_epoch().count();
    return true;
  }

 private:
  std::atomic<Stage> stage_{Stage::kReading};
  std::atomic<Clock::rep> since_;
};

}  // namespace intake
