#include "app/shutdown.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace app {
namespace {

// The self-pipe: the handler may only write a byte, the event loop reads it.
int g_pipe[2] = {-1, -1};

void OnSignal(int signal) {
  const int saved = errno;
  const char byte = static_cast<char>(signal);
  // A full pipe already holds more requests than the second one that forces the end.
  [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

void CatchShutdownSignals() {
  if (g_pipe[0] >= 0) return;
  if (::pipe2(g_pipe, O_NONBLOCK | O_CLOEXEC) != 0)
    throw std::system_error(errno, std::generic_category(), "pipe2");
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  // SIGHUP too: it asks for the settings to be read again, and must not kill a transfer.
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

ShutdownSignals::ShutdownSignals(std::function<void()> on_signal, std::function<void()> on_reload,
                                 QObject* parent)
    : QObject(parent), on_signal_(std::move(on_signal)), on_reload_(std::move(on_reload)) {
  notifier_ = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { Drain(); });
}

// Signals that arrive after this stay in the pipe: the process is ending anyway.
ShutdownSignals::~ShutdownSignals() = default;

void ShutdownSignals::Drain() {
  char bytes[16];
  ssize_t n = 0;
  while ((n = ::read(g_pipe[0], bytes, sizeof bytes)) > 0) {
    for (ssize_t i = 0; i < n; ++i) {
      if (bytes[i] == SIGHUP && on_reload_) {
        on_reload_();
      } else if (on_signal_) {
        on_signal_();
      }
    }
  }
}

}  // namespace app
