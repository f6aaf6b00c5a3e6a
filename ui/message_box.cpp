#include "ui/message_box.h"

#include <QString>
#include <QWidget>

#include "core/text_cap.h"

namespace ui {
namespace {

// A label wraps at blanks only: a long run without one would make the box wider than the
// screen. A zero-width space every so often gives it a place to wrap without showing.
QString WithWrapPoints(const QString& text) {
  constexpr int kLongestRun = 20;
  QString out;
  out.reserve(text.size() + text.size() / kLongestRun);
  int run = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    run = c.isSpace() ? 0 : run + 1;
    if (run > kLongestRun && !c.isLowSurrogate()) {
      out += QChar(0x200B);
      run = 1;
    }
    out += c;
  }
  return out;
}

}  // namespace

QMessageBox* MakeMessageBox(QWidget* owner, QMessageBox::Icon icon, const std::string& text) {
  const std::string capped = core::CapCharacters(text, kBoxTextLimit);
  auto* box = new QMessageBox(icon, QStringLiteral("Skelmer"), QString(), QMessageBox::Ok, owner);
  box->setTextFormat(Qt::PlainText);
  box->setTextInteractionFlags(Qt::TextSelectableByMouse);
  box->setText(
      WithWrapPoints(QString::fromUtf8(capped.data(), static_cast<qsizetype>(capped.size()))));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::ApplicationModal);
  return box;
}

}  // namespace ui
