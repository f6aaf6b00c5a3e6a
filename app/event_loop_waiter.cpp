#include "app/event_loop_waiter.h"

#include <poll.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>

namespace app {
namespace {

constexpr auto kRunPendingGap = std::chrono::milliseconds(1);

// The descriptor's state now, without waiting.
short ReadyNow(int fd, short events) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, 0);
    if (n >= 0) return n > 0 ? p.revents : 0;
    if (errno != EINTR) return POLLERR;  // the caller's next call reports the error
  }
}

int TimerMs(net::Millis left) {
  return static_cast<int>(std::clamp<net::Millis::rep>(left.count(), 0, INT_MAX));
}

}  // namespace

struct EventLoopWaiter::ActiveWait {
  int fd;
  QEventLoop* loop;
  std::unique_ptr<QSocketNotifier> readable, writable;
  bool cancelled = false;

  void StopWatching() {
    if (readable) readable->setEnabled(false);
    if (writable) writable->setEnabled(false);
  }
};

short EventLoopWaiter::Wait(int fd, short events, net::Millis limit) {
  const auto deadline = Clock::now() + limit;
  QEventLoop loop;
  ActiveWait wait{fd, &loop, nullptr, nullptr};
  if (events & (POLLIN | POLLRDHUP)) {
    wait.readable = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(wait.readable.get(), &QSocketNotifier::activated, &loop, &QEventLoop::quit);
  }
  if (events & POLLOUT) {
    wait.writable = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    QObject::connect(wait.writable.get(), &QSocketNotifier::activated, &loop, &QEventLoop::quit);
  }
  QTimer timer;
  timer.setTimerType(Qt::PreciseTimer);
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
  active_.push_back(&wait);

  short revents = 0;
  for (;;) {
    timer.start(TimerMs(net::MillisUntil(deadline)));
    const int code = loop.exec();
    last_run_ = Clock::now();
    if (wait.cancelled) break;
    revents = ReadyNow(fd, events);
    if (revents != 0 || Clock::now() >= deadline) break;
    if (code < 0) {
      // The application is leaving its loop, and a new loop would return at once: sleep
      // without dispatching for what is left.
      wait.StopWatching();
      revents = net::PollWaiter().Wait(fd, events, net::MillisUntil(deadline));
      break;
    }
    // Every loop of the thread was told to exit (QCoreApplication::exit): keep waiting.
  }
  active_.erase(std::find(active_.begin(), active_.end(), &wait));
  return revents;
}

void EventLoopWaiter::Cancel(int fd) {
  for (ActiveWait* wait : active_) {
    if (wait->fd != fd) continue;
    wait->cancelled = true;
    wait->StopWatching();
    wait->loop->quit();
  }
}

void EventLoopWaiter::RunPending() {
  const auto now = Clock::now();
  if (now - last_run_ < kRunPendingGap) return;
  last_run_ = now;
  QCoreApplication::processEvents();
}

}  // namespace app
