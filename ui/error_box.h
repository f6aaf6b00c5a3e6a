// The standard error box: caption "Skelmer", critical icon, one OK button, the text with the "."
// rule, opened without a nested event loop.
#pragma once

#include <QObject>
#include <QPointer>
#include <chrono>
#include <deque>
#include <functional>
#include <string>

class QMessageBox;
class QWidget;

namespace ui {

// The text as the box shows it: "." added when the text is not empty and its last byte sorts
// above ".".
std::string BoxText(const std::string& text);

// Whether boxes can be seen: an application object exists on a platform other than offscreen
// and minimal.
bool PlatformHasDisplay();

// What the boxes do besides showing; tests read the texts or ask for real boxes offscreen.
struct ErrorBoxOptions {
  // Handed every text as a box shows it (BoxText, then BoxLines and the cap of MakeMessageBox),
  // also when it goes to standard error (there capped only).
  std::function<void(const std::string&)> sink;
  // Show real boxes also on the offscreen and minimal platforms.
  bool force_boxes = false;
  // The clock of the keyboard guard; tests set their own.
  std::function<std::chrono::steady_clock::time_point()> now = [] {
    return std::chrono::steady_clock::now();
  };
};

// The program's error boxes, one object shared by both windows. One box at a time: later texts
// wait in order and each shows once the one before is answered. A box is made by
// MakeMessageBox, application-modal, and owned by the window that is in front when it opens:
// the open modal dialog (a box's owner when that is a box), else the main window. A box whose
// owner is not shown yet opens once it is. Without a display the text goes to standard error
// instead. A box that opens while the operator types (a key pressed less than a second before)
// ignores Enter, Space and Escape for its first second, so that keys meant for a list do not
// answer it unread. User-interface thread only; needs the application object. Destroying it
// closes its open box and drops the texts still waiting.
class ErrorBoxes : public QObject {
 public:
  explicit ErrorBoxes(ErrorBoxOptions options = {});
  ~ErrorBoxes() override;
  ErrorBoxes(const ErrorBoxes&) = delete;
  ErrorBoxes& operator=(const ErrorBoxes&) = delete;

  // The window that owns boxes while no modal dialog is open; it must outlive this object or
  // be reset to null first.
  void SetMainWindow(QWidget* window);

  // Shows BoxText(text), or queues it behind the open box; returns at once.
  void Show(const std::string& text);

  // The box that is open, or null.
  QMessageBox* OpenBox() const;
  // When the last box was answered (the clock of the options); the epoch before the first.
  std::chrono::steady_clock::time_point LastClosed() const { return last_closed_; }

  // Applied to a text that goes to standard error for want of a display, where a service's
  // journal keeps it; null for none. Box texts and the sink are not filtered.
  void SetStandardErrorFilter(std::function<std::string(const std::string&)> filter);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  using Clock = std::chrono::steady_clock;

  bool HasDisplay() const;
  QWidget* Owner() const;
  void ShowNext();
  // Whether a key event is one the open box must not take yet; notes every key press.
  bool HoldsKey(QObject* watched, QEvent* event);

  ErrorBoxOptions options_;
  std::function<std::string(const std::string&)> stderr_filter_;
  std::deque<std::string> pending_;
  QPointer<QMessageBox> open_;
  QPointer<QWidget> main_window_;
  QPointer<QWidget> awaited_;  // an owner not shown yet, watched for its showing
  QMetaObject::Connection awaited_gone_;
  Clock::time_point last_key_{};
  Clock::time_point guard_end_{};
  Clock::time_point last_closed_{};  // of the open box's guard; past when it has none
};

}  // namespace ui
