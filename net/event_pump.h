// The event pump that every network wait calls, so that the window, the timer and the
// listener's hand-overs stay live while a transfer blocks in sequential code.
#pragma once

#include <functional>

namespace net {

using EventPump = std::function<void()>;

// Sets the pump (the program sets QCoreApplication::processEvents). Tests may set another pump,
// or an empty one. User-interface thread only.
void SetEventPump(EventPump pump);

// Runs the pump once, if one is set.
void PumpEvents();

}  // namespace net
