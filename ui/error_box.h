// The standard error box: caption "Skelmer", critical icon, one OK button, the text with the "."
// rule, opened without a nested event loop.
#pragma once

#include <QObject>
#include <QPointer>
#include <deque>
#include <functional>
#include <string>

class QMessageBox;

namespace ui {

// The text as the box shows it: "." added when the text is not empty and its last byte sorts
// above ".".
std::string BoxText(const std::string& text);

// What the boxes do besides showing; tests read the texts or ask for real boxes offscreen.
struct ErrorBoxOptions {
  // Handed every text as shown, also when it goes to standard error.
  std::function<void(const std::string&)> sink;
  // Show real boxes also on the offscreen and minimal platforms.
  bool force_boxes = false;
};

// The program's error boxes, one object shared by both windows. One box at a time: later texts
// wait in order and each shows once the one before is answered. Without a display the text goes
// to standard error instead. User-interface thread only; needs the application object.
// Destroying it closes its open box and drops the texts still waiting.
class ErrorBoxes {
 public:
  explicit ErrorBoxes(ErrorBoxOptions options = {});
  ~ErrorBoxes();
  ErrorBoxes(const ErrorBoxes&) = delete;
  ErrorBoxes& operator=(const ErrorBoxes&) = delete;

  // Shows BoxText(text), or queues it behind the open box; returns at once.
  void Show(const std::string& text);

 private:
  bool HasDisplay() const;
  void ShowNext();

  ErrorBoxOptions options_;
  std::deque<std::string> pending_;
  QPointer<QMessageBox> open_;
  // Receiver of the box's callbacks: they end with this object.
  QObject context_;
};

}  // namespace ui
