// Where a live connection stands. Its serving thread moves it on (silent, reading, delivering,
// awaiting the close); the listener moves it to closing when it gives the connection up, which
// it may only do while the connection is silent, reads or awaits the close. Thread-safe.
#pragma once

#include <atomic>
#include <chrono>

namespace intake {

enum class Stage {
  kSilent,         // not a byte has come yet; since: the accept
  kReading,        // part of its message has come; since: its last byte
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

  // Bytes of the message came: a silent connection starts reading, a reading one was heard
  // from now. False when it was given up meanwhile.
  bool Heard(Clock::time_point now = Clock::now()) {
    if (Move(Stage::kSilent, Stage::kReading, now)) return true;
    if (stage_.load() != Stage::kReading) return false;
    since_ = now.time_since_epoch().count();
    return true;
  }

 private:
  std::atomic<Stage> stage_{Stage::kSilent};
  std::atomic<Clock::rep> since_;
};

}  // namespace intake
