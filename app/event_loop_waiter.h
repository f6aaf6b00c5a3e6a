// The program's Waiter: a wait on the user-interface thread runs the Qt event loop, so the
// window, the timer and the listener's hand-overs stay live while a transfer blocks in
// sequential code. It sleeps until the descriptor is ready, the limit passes or Cancel is
// called (the descriptor is watched by the event loop itself); there are no polling slices.
// User-interface thread only; waits may nest (a handler run by one wait may wait in turn).
#pragma once

#include <chrono>
#include <vector>

#include "net/waiter.h"

namespace app {

class EventLoopWaiter final : public net::Waiter {
 public:
  EventLoopWaiter() = default;
  EventLoopWaiter(const EventLoopWaiter&) = delete;
  EventLoopWaiter& operator=(const EventLoopWaiter&) = delete;

  short Wait(int fd, short events, net::Millis limit) override;
  // Ends every wait in progress on `fd` with 0 and stops watching the descriptor at once, so
  // the caller may close it.
  void Cancel(int fd) override;
  // Dispatches pending events at most once a millisecond: a busy link that never waits
  // still lets the window breathe, without paying a dispatch for every read.
  void RunPending() override;

 private:
  struct ActiveWait;
  using Clock = std::chrono::steady_clock;

  std::vector<ActiveWait*> active_;  // waits in progress, innermost last
  Clock::time_point last_run_{};
};

}  // namespace app
