// Every entry point that the platform calls (click, tick, creation handler, component event)
// runs its body through Guard: an error skips the rest of the body and is shown in the
// standard error box.
#pragma once

#include <exception>
#include <functional>

#include "ui/error_box.h"

namespace ui {

// Runs body; a thrown std::exception (or anything else) is shown by `boxes`.
void Guard(ErrorBoxes& boxes, const std::function<void()>& body);

// For an entry point that keeps a record of its own: runs body; a std::exception that leaves it
// is passed to `note` and then goes on unchanged, to the Guard that runs the entry point.
void NoteErrors(const std::function<void()>& body,
                const std::function<void(const std::exception&)>& note);

}  // namespace ui
