// How a client's Abort reaches the waits that sleep on a descriptor of their own (the name
// lookup's signal, the set of a wait on several sockets): closing the client's sockets wakes
// the waits on those sockets, but not these. One token per client; the waits go through it, and
// Abort, called from a handler that such a wait runs, ends the wait at once. One thread only.
#pragma once

#include "net/waiter.h"

namespace net {

class AbortToken {
 public:
  // Ends the wait in progress through this token, and makes every later one end before it
  // sleeps, until Rearm().
  void Abort();
  void Rearm() { aborted_ = false; }
  bool Aborted() const { return aborted_; }

  // As waiter.Wait(fd, events, limit); returns 0 at once while aborted.
  short Wait(Waiter& waiter, int fd, short events, Millis limit);

 private:
  Waiter* waiter_ = nullptr;  // of the wait in progress
  int fd_ = -1;
  bool aborted_ = false;
};

// As waiter.Wait(fd, events, limit), through `abort` where the caller has one.
inline short WaitThrough(AbortToken* abort, Waiter& waiter, int fd, short events, Millis limit) {
  return abort ? abort->Wait(waiter, fd, events, limit) : waiter.Wait(fd, events, limit);
}

}  // namespace net
