#include "ui/error_box.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QString>
#include <QTimer>
#include <QWindow>
#include <iostream>

#include "core/text_cap.h"
#include "ui/message_box.h"

namespace ui {

std::string BoxText(const std::string& text) {
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') return text + ".";
  return text;
}

bool PlatformHasDisplay() {
  return QGuiApplication::instance() != nullptr &&
         QGuiApplication::platformName() != QLatin1String("offscreen") &&
         QGuiApplication::platformName() != QLatin1String("minimal");
}

namespace {

using namespace std::chrono_literals;

constexpr auto kTypingPause = 1s;              // a key this recent: the operator is typing
constexpr auto kGuard = 1s;                    // so long the box leaves the answer keys alone
constexpr size_t kKeptCharacters = 64 * 1024;  // of a text waiting for its box

bool IsAnswerKey(const QEvent* event) {
  const int key = static_cast<const QKeyEvent*>(event)->key();
  return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space ||
         key == Qt::Key_Escape;
}

}  // namespace

ErrorBoxes::ErrorBoxes(ErrorBoxOptions options) : options_(std::move(options)) {
  // Every key of the program passes here, to tell whether the operator is typing.
  QCoreApplication::instance()->installEventFilter(this);
}

ErrorBoxes::~ErrorBoxes() {
  delete open_.data();
}

void ErrorBoxes::SetMainWindow(QWidget* window) {
  main_window_ = window;
}

void ErrorBoxes::SetStandardErrorFilter(std::function<std::string(const std::string&)> filter) {
  stderr_filter_ = std::move(filter);
}

void ErrorBoxes::Show(const std::string& text) {
  // Enough for the box's lines and its count of the lines left out, not a server's megabytes.
  std::string full = core::CapCharacters(BoxText(text), kKeptCharacters);
  if (options_.sink) options_.sink(core::CapCharacters(BoxLines(full), kBoxTextLimit));
  if (!HasDisplay()) {
    const std::string shown = core::CapCharacters(full, kBoxTextLimit);
    std::cerr << "Skelmer: " << (stderr_filter_ ? stderr_filter_(shown) : shown) << std::endl;
    return;
  }
  pending_.push_back(std::move(full));
  ShowNext();
}

QMessageBox* ErrorBoxes::OpenBox() const {
  return open_.data();
}

bool ErrorBoxes::HasDisplay() const {
  return options_.force_boxes || PlatformHasDisplay();
}

QWidget* ErrorBoxes::Owner() const {
  QWidget* owner = QApplication::activeModalWidget();
  // A box is no owner to keep: it goes when answered, and its own owner stays.
  while (qobject_cast<QMessageBox*>(owner)) owner = owner->parentWidget();
  return owner ? owner->window() : main_window_.data();
}

void ErrorBoxes::ShowNext() {
  if (open_ || awaited_ || pending_.empty()) return;
  QWidget* owner = Owner();
  if (owner && !owner->isVisible()) {
    // Shown before its window, a box would open behind it.
    awaited_ = owner;
    owner->installEventFilter(this);
    awaited_gone_ = connect(owner, &QObject::destroyed, this,
                            [this] { QTimer::singleShot(0, this, [this] { ShowNext(); }); });
    return;
  }
  QMessageBox* box = MakeMessageBox(owner, QMessageBox::Critical, pending_.front());
  pending_.pop_front();
  // The next text shows once this box is answered; queued, so the box is gone by then.
  connect(box, &QDialog::finished, this, [this] {
    open_ = nullptr;
    last_closed_ = options_.now();
    QTimer::singleShot(0, this, [this] { ShowNext(); });
  });
  open_ = box;
  const Clock::time_point now = options_.now();
  guard_end_ = last_key_ != Clock::time_point{} && now - last_key_ < kTypingPause
                   ? now + kGuard
                   : Clock::time_point{};
  box->show();
  box->raise();
  box->activateWindow();
}

bool ErrorBoxes::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
    return HoldsKey(watched, event) || QObject::eventFilter(watched, event);
  if (watched == awaited_ && event->type() == QEvent::Show) {
    awaited_->removeEventFilter(this);
    disconnect(awaited_gone_);
    awaited_ = nullptr;
    // After the window has been mapped, so the box goes above it.
    QTimer::singleShot(0, this, [this] { ShowNext(); });
  }
  return QObject::eventFilter(watched, event);
}

bool ErrorBoxes::HoldsKey(QObject* watched, QEvent* event) {
  auto* widget = watched->isWidgetType() ? static_cast<QWidget*>(watched) : nullptr;
  // A key comes to the box's platform window first, then to the box's focus widget.
  const bool in_box =
      open_ &&
      ((widget && (widget == open_ || open_->isAncestorOf(widget))) ||
       (watched->isWindowType() && static_cast<QObject*>(open_->windowHandle()) == watched));
  const Clock::time_point now = options_.now();
  // A key that answers a box is no typing: the boxes behind it answer at once as well.
  if (event->type() == QEvent::KeyPress && !in_box) last_key_ = now;
  return in_box && now < guard_end_ && IsAnswerKey(event);
}

}  // namespace ui
