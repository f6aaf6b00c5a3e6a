// Starting the listener's threads: detached, with a small stack and every signal blocked, so
// that signals go to the user-interface thread. The caller's own signal mask is put back on every
// path, a failed start included: a thread left with every signal blocked never sees SIGTERM.
#pragma once

#include <functional>

namespace intake {

// Runs `run` on a new thread. 0, or the system's error number when it gave no thread (EAGAIN)
// or memory lacked for it (ENOMEM); `run` then never runs. Never throws.
int StartThread(std::function<void()> run) noexcept;

}  // namespace intake
