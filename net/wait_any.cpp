#include "net/wait_any.h"

#include <sys/epoll.h>

#include <cerrno>
#include <chrono>

#include "core/unique_fd.h"

namespace net {
namespace {

using Clock = std::chrono::steady_clock;

int MarkAll(std::span<pollfd> fds, short revents) {
  int marked = 0;
  for (pollfd& p : fds) {
    if (p.fd < 0) continue;
    p.revents = revents;
    ++marked;
  }
  return marked;
}

// How many of `fds` are ready now, without waiting.
int ReadyNow(std::span<pollfd> fds) {
  for (;;) {
    const int n = ::poll(fds.data(), fds.size(), 0);
    if (n >= 0) return n;
    if (errno != EINTR) return MarkAll(fds, POLLERR);
  }
}

// An epoll set of `fds`, or an empty descriptor when it cannot be made.
core::UniqueFd EpollSet(std::span<const pollfd> fds) {
  core::UniqueFd set(::epoll_create1(EPOLL_CLOEXEC));
  for (const pollfd& p : fds) {
    if (!set || p.fd < 0) continue;
    // Linux gives the poll and epoll event flags the same values.
    epoll_event event{};
    event.events = static_cast<uint16_t>(p.events);
    event.data.fd = p.fd;
    if (::epoll_ctl(set.Get(), EPOLL_CTL_ADD, p.fd, &event) != 0) set.Reset();
  }
  return set;
}

}  // namespace

int WaitAny(Waiter& waiter, std::span<pollfd> fds, Millis limit, AbortToken* abort) {
  const auto deadline = Clock::now() + limit;
  for (pollfd& p : fds) p.revents = 0;
  int ready = ReadyNow(fds);
  if (ready != 0) return ready;
  const core::UniqueFd set = EpollSet(fds);
  if (!set) return MarkAll(fds, POLLERR);
  for (;;) {
    const Millis left = MillisUntil(deadline);
    if (left.count() <= 0) return 0;
    if (WaitThrough(abort, waiter, set.Get(), POLLIN, left) == 0) return 0;
    // A handler that the wait ran may have taken what made the set ready.
    ready = ReadyNow(fds);
    if (ready != 0) return ready;
  }
}

}  // namespace net
