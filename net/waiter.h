// How the socket layer waits for a descriptor to become ready. One kind sleeps in poll
// (connection threads, the sender tool, most tests); the program's kind runs the user-interface
// event loop while it waits, so the window, the timer and the listener's hand-overs stay live
// while a transfer blocks in sequential code. Sockets and clients take theirs as an argument.
#pragma once

#include <chrono>

namespace net {

using Millis = std::chrono::milliseconds;

// The time left until `deadline`, rounded up so that a wait for it never ends early; zero or
// less once it has passed.
inline Millis MillisUntil(std::chrono::steady_clock::time_point deadline) {
  return std::chrono::ceil<Millis>(deadline - std::chrono::steady_clock::now());
}

class Waiter {
 public:
  virtual ~Waiter() = default;

  // Waits until `fd` reports one of `events` (poll flags), `limit` passes, or Cancel(fd) is
  // called. Returns the poll revents (POLLERR, POLLHUP and POLLNVAL included); 0 on time-out or
  // cancel. An event-loop waiter runs handlers meanwhile; they may close the socket, so callers
  // check it after every wait.
  virtual short Wait(int fd, short events, Millis limit) = 0;

  // Ends a Wait on `fd` in progress on this thread (called by a handler that the wait ran,
  // before it closes `fd`). Harmless when no wait is in progress.
  virtual void Cancel(int fd) = 0;

  // Runs work that waits on this thread without sleeping. Sockets call it after an operation
  // that needed no wait, so that a link that never makes them wait cannot starve the event
  // loop; a waiter rations it by time. The poll kind does nothing.
  virtual void RunPending() {}
};

// Sleeps in poll and runs nothing meanwhile. Stateless and safe on every thread; Cancel is a
// no-op (nothing can run on the waiting thread while it sleeps).
Waiter& PollWaiter();

}  // namespace net
