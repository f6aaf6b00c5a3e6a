// Every entry point that the platform calls (click, tick, creation handler, component event)
// runs its body through Guard: an error skips the rest of the body and is shown in the
// standard error box.
#pragma once

#include <functional>

#include "ui/error_box.h"

namespace ui {

// Runs body; a thrown std::exception (or anything else) is shown by `boxes`.
void Guard(ErrorBoxes& boxes, const std::function<void()>& body);

}  // namespace ui
