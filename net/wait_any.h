// A wait on several descriptors at once, through a Waiter that waits on one: the descriptors go
// into an epoll set, which is readable while one of them is ready, and the waiter waits on that
// set. So the program's event-loop waiter keeps the window live here as in every other wait.
#pragma once

#include <poll.h>

#include <span>

#include "net/abort_token.h"
#include "net/waiter.h"

namespace net {

// Waits until one of `fds` reports one of its `events`, `limit` passes or the waiter's wait on
// the set is cancelled. Fills every revents as poll does and returns how many are set: 0 on
// time-out or cancel. A descriptor below 0 is skipped. Cancel of one of the descriptors does not
// end the wait (the waiter waits on the set), and one closed meanwhile just leaves the set; the
// caller checks its sockets after the wait, as after every wait. When the set cannot be made,
// every descriptor reports POLLERR. Through `abort`, the token's Abort ends the wait with 0.
int WaitAny(Waiter& waiter, std::span<pollfd> fds, Millis limit, AbortToken* abort = nullptr);

}  // namespace net
