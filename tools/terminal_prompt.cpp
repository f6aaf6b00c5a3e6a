#include "tools/terminal_prompt.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "core/fd_io.h"

namespace tools {
namespace {

// For the signal handler: the terminal and its two settings while the prompt is up.
volatile sig_atomic_t g_tty = -1;
termios g_saved;
termios g_quiet;

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGQUIT, SIGTSTP, SIGCONT};
struct sigaction g_before[sizeof kSignals / sizeof kSignals[0]];

void OnSignal(int sig);

void Catch(int sig) {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (int s : kSignals) sigaddset(&action.sa_mask, s);
  action.sa_flags = SA_RESTART;
  sigaction(sig, &action, nullptr);
}

// Only async-signal-safe calls here.
void OnSignal(int sig) {
  const int saved_errno = errno;
  const int tty = g_tty;
  if (tty >= 0 && sig == SIGCONT) {
    tcsetattr(tty, TCSAFLUSH, &g_quiet);
  } else if (tty >= 0) {
    tcsetattr(tty, TCSAFLUSH, &g_saved);
    signal(sig, SIG_DFL);
    sigset_t just;
    sigemptyset(&just);
    sigaddset(&just, sig);
    raise(sig);  // SIGTSTP: stops here; the others end the program once unblocked
    sigprocmask(SIG_UNBLOCK, &just, nullptr);
    // Resumed after a stop: back to the prompt without echo.
    Catch(sig);
    tcsetattr(tty, TCSAFLUSH, &g_quiet);
  }
  errno = saved_errno;
}

void CatchAll() {
  for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
    sigaction(kSignals[i], nullptr, &g_before[i]);
    Catch(kSignals[i]);
  }
}

void RestoreAll() {
  for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i)
    sigaction(kSignals[i], &g_before[i], nullptr);
}

std::string ReadLine(int tty) {
  std::string line;
  char c;
  for (;;) {
    const ssize_t n = core::ReadSome(tty, &c, 1);
    if (n != 1 || c == '\n') break;
    line += c;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

std::optional<std::string> AskOnTerminal(const std::string& prompt) {
  const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return std::nullopt;
  const bool quiet = tcgetattr(tty, &g_saved) == 0;
  if (quiet) {
    g_quiet = g_saved;
    g_quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    g_quiet.c_lflag |= ECHONL;
    CatchAll();
    g_tty = tty;
    tcsetattr(tty, TCSAFLUSH, &g_quiet);
  }
  (void)!write(tty, prompt.data(), prompt.size());
  std::string line = ReadLine(tty);
  if (quiet) {
    // Signals are blocked meanwhile, so no handler sees a half-restored state.
    sigset_t all, old;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old);
    tcsetattr(tty, TCSAFLUSH, &g_saved);
    g_tty = -1;
    RestoreAll();
    sigprocmask(SIG_SETMASK, &old, nullptr);
  }
  close(tty);
  return line;
}

}  // namespace tools
