#include "ui/error_box.h"

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QString>
#include <QTimer>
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

ErrorBoxes::ErrorBoxes(ErrorBoxOptions options) : options_(std::move(options)) {}

ErrorBoxes::~ErrorBoxes() {
  delete open_.data();
}

void ErrorBoxes::SetMainWindow(QWidget* window) {
  main_window_ = window;
}

void ErrorBoxes::Show(const std::string& text) {
  std::string shown = core::CapCharacters(BoxText(text), kBoxTextLimit);
  if (options_.sink) options_.sink(shown);
  if (!HasDisplay()) {
    std::cerr << "Skelmer: " << shown << std::endl;
    return;
  }
  pending_.push_back(std::move(shown));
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
    QTimer::singleShot(0, this, [this] { ShowNext(); });
  });
  open_ = box;
  box->show();
  box->raise();
  box->activateWindow();
}

bool ErrorBoxes::eventFilter(QObject* watched, QEvent* event) {
  if (watched == awaited_ && event->type() == QEvent::Show) {
    awaited_->removeEventFilter(this);
    disconnect(awaited_gone_);
    awaited_ = nullptr;
    // After the window has been mapped, so the box goes above it.
    QTimer::singleShot(0, this, [this] { ShowNext(); });
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace ui
