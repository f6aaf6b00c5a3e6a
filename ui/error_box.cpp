#include "ui/error_box.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QString>
#include <QTimer>
#include <iostream>

namespace ui {

std::string BoxText(const std::string& text) {
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') return text + ".";
  return text;
}

ErrorBoxes::ErrorBoxes(ErrorBoxOptions options) : options_(std::move(options)) {}

ErrorBoxes::~ErrorBoxes() {
  delete open_.data();
}

void ErrorBoxes::Show(const std::string& text) {
  std::string shown = BoxText(text);
  if (options_.sink) options_.sink(shown);
  if (!HasDisplay()) {
    std::cerr << "Skelmer: " << shown << std::endl;
    return;
  }
  pending_.push_back(std::move(shown));
  ShowNext();
}

bool ErrorBoxes::HasDisplay() const {
  if (options_.force_boxes) return true;
  return QGuiApplication::instance() != nullptr &&
         QGuiApplication::platformName() != QLatin1String("offscreen") &&
         QGuiApplication::platformName() != QLatin1String("minimal");
}

void ErrorBoxes::ShowNext() {
  if (open_ || pending_.empty()) return;
  const std::string text = std::move(pending_.front());
  pending_.pop_front();
  auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Skelmer"),
                              QString::fromUtf8(text.data(), static_cast<int>(text.size())),
                              QMessageBox::Ok);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::ApplicationModal);
  // The next text shows once this box is answered; queued, so the box is gone by then.
  QObject::connect(box, &QDialog::finished, &context_, [this] {
    open_ = nullptr;
    QTimer::singleShot(0, &context_, [this] { ShowNext(); });
  });
  open_ = box;
  box->open();
}

}  // namespace ui
