#include "net/abort_token.h"

namespace net {

void AbortToken::Abort() {
  aborted_ = true;
  if (waiter_) waiter_->Cancel(fd_);
}

short AbortToken::Wait(Waiter& waiter, int fd, short events, Millis limit) {
  if (aborted_) return 0;
  // A handler that the wait runs may wait through the token in turn.
  Waiter* const outer_waiter = waiter_;
  const int outer_fd = fd_;
  waiter_ = &waiter;
  fd_ = fd;
  const short revents = waiter.Wait(fd, events, limit);
  waiter_ = outer_waiter;
  fd_ = outer_fd;
  if (!aborted_) return revents;
  if (waiter_) waiter_->Cancel(fd_);  // an Abort inside a nested wait ends the outer one too
  return 0;
}

}  // namespace net
