#include "net/waiter.h"

#include <poll.h>

#include <cerrno>

namespace net {
namespace {

class PollOnly final : public Waiter {
 public:
  short Wait(int fd, short events, Millis limit) override {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + limit;
    for (;;) {
      auto left = MillisUntil(deadline).count();
      pollfd p{fd, events, 0};
      int n = ::poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
      if (n > 0) return p.revents;
      if (n == 0) return 0;
      if (errno != EINTR) return POLLERR;  // the caller's next call reports the error
    }
  }
  void Cancel(int) override {}
};

}  // namespace

Waiter& PollWaiter() {
  // Never destroyed: detached connection threads may still reach it while the program exits.
  static PollOnly* const waiter = new PollOnly;
  return *waiter;
}

}  // namespace net
