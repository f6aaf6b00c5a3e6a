#include "app/handler_guard.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <deque>
#include <exception>
#include <iostream>

namespace app {
namespace {

std::deque<std::string>& Pending() {
  static std::deque<std::string> pending;
  return pending;
}

std::function<void(const std::string&)>& Sink() {
  static std::function<void(const std::string&)> sink;
  return sink;
}

QPointer<QMessageBox>& OpenBox() {
  static QPointer<QMessageBox> box;
  return box;
}

bool& BoxesForced() {
  static bool forced = false;
  return forced;
}

bool HasDisplay() {
  if (BoxesForced()) return true;
  return QGuiApplication::instance() != nullptr &&
         QGuiApplication::platformName() != QLatin1String("offscreen") &&
         QGuiApplication::platformName() != QLatin1String("minimal");
}

void ShowNext() {
  if (OpenBox() || Pending().empty()) return;
  std::string text = Pending().front();
  Pending().pop_front();
  auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Skelmer"),
                              QString::fromUtf8(text.data(), static_cast<int>(text.size())),
                              QMessageBox::Ok);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::ApplicationModal);
  // The next text shows once this box is answered; queued, so the box is gone by then.
  QObject::connect(box, &QDialog::finished, [] {
    OpenBox() = nullptr;
    QTimer::singleShot(0, [] { ShowNext(); });
  });
  OpenBox() = box;
  box->open();
}

}  // namespace

std::string BoxText(const std::string& text) {
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') return text + ".";
  return text;
}

void ShowErrorBox(const std::string& text) {
  std::string shown = BoxText(text);
  if (Sink()) Sink()(shown);
  if (!HasDisplay()) {
    std::cerr << "Skelmer: " << shown << std::endl;
    return;
  }
  Pending().push_back(shown);
  ShowNext();
}

void ForceErrorBoxes(bool on) {
  BoxesForced() = on;
}

void SetErrorBoxSink(std::function<void(const std::string&)> sink) {
  Sink() = std::move(sink);
}

void Guard(const std::function<void()>& body) {
  try {
    body();
  } catch (const std::exception& e) {
    ShowErrorBox(e.what());
  } catch (...) {
    ShowErrorBox("Unknown error");
  }
}

}  // namespace app
