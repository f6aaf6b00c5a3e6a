// The progress limit of a receiving wait: a peer that sends fewer than kMinBytes in any span of
// `window` ends it, so a drip of a byte now and then cannot hold a transfer for ever, while a
// slow but moving one (a few hundred bytes a second) is never cut. Pure; one per connection
// phase (a reply wait, a body, a data connection).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>

namespace net {

class ProgressLimit {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr uint64_t kMinBytes = 1024;

  // The span starts at `start`, with nothing received. `cap` bounds the whole wait, however
  // fast the bytes come (a step that must end by then).
  explicit ProgressLimit(std::chrono::milliseconds window, Clock::time_point start = Clock::now(),
                         Clock::time_point cap = Clock::time_point::max());

  // Counts `n` bytes that arrived at `now` (not earlier than the last call's `now`).
  void Received(size_t n, Clock::time_point now = Clock::now());

  // When the wait must end unless more bytes come: `window` after the arrival of the oldest of
  // the last kMinBytes bytes, or after the start while fewer have come; `cap` at the latest.
  Clock::time_point Deadline() const;

 private:
  struct Arrival {
    Clock::time_point at;
    uint64_t total;  // bytes received up to and including this arrival
  };

  std::chrono::milliseconds window_;
  Clock::time_point start_;
  Clock::time_point cap_;
  uint64_t total_ = 0;
  // Arrivals that hold one of the last kMinBytes bytes, oldest first; at most kMinBytes of them.
  std::deque<Arrival> recent_;
};

}  // namespace net
