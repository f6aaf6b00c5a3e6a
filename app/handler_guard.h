// Every entry point that the platform calls (click, tick, creation handler, component event)
// runs its body through Guard: an error skips the rest of the body and is shown in the
// standard error box.
#pragma once

#include <functional>
#include <string>

namespace app {

// Runs body; a thrown std::exception (or anything else) is shown by ShowErrorBox.
void Guard(const std::function<void()>& body);

// The text as the box shows it: "." added when the text is not empty and its last byte sorts
// above ".".
std::string BoxText(const std::string& text);

// Shows the standard error box (caption "Skelmer", critical icon, one OK button) without a
// nested event loop. One box at a time: later texts wait and show in order. Without a display
// (offscreen platform) the text goes to standard error instead.
void ShowErrorBox(const std::string& text);

// For tests: every box text, as shown (with the "." rule), is also handed to this sink.
void SetErrorBoxSink(std::function<void(const std::string&)> sink);

// For tests: show real boxes also on the offscreen platform.
void ForceErrorBoxes(bool on);

}  // namespace app
