#include "ui/message_box.h"

#include <QScreen>
#include <QShowEvent>
#include <QString>
#include <QWidget>
#include <algorithm>
#include <string_view>

#include "core/hidden_code_points.h"
#include "core/text_cap.h"
#include "core/utf8.h"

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

// Its frame kept inside the screen's available area, whatever its text made of its size.
class OutsideTextBox : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  void showEvent(QShowEvent* event) override {
    QMessageBox::showEvent(event);
    KeepInsideScreen(this);
  }
};

constexpr char kHex[] = "0123456789ABCDEF";

// A line end of any kind at text[i]: its length, or 0.
size_t LineEndAt(std::string_view text, size_t i, size_t len) {
  if (text[i] == '\r') return i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
  if (text[i] == '\n') return 1;
  if (len == 3) {
    const char32_t c = core::DecodeUtf8At(text, i, len);
    if (c == 0x2028 || c == 0x2029) return 3;
  }
  return 0;
}

}  // namespace

std::string BoxLines(std::string_view text) {
  std::string out;
  size_t lines = 1;
  size_t cut = std::string::npos;  // where the 21st line starts
  for (size_t i = 0; i < text.size();) {
    const size_t len = std::max<size_t>(1, core::Utf8SequenceLength(text, i));
    if (const size_t end = LineEndAt(text, i, len)) {
      if (++lines == kBoxLineLimit + 1) cut = out.size();
      out += '\n';
      i += end;
      continue;
    }
    if (len > 1 && core::IsHiddenCodePoint(core::DecodeUtf8At(text, i, len))) {
      for (size_t k = i; k < i + len; ++k) {
        const auto b = static_cast<unsigned char>(text[k]);
        out += "\\x";
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
      }
    } else {
      out.append(text.substr(i, len));
    }
    i += len;
  }
  if (cut == std::string::npos) return out;
  out.resize(cut);
  return out + "\n... (" + std::to_string(lines - kBoxLineLimit) + " more lines)";
}

void KeepInsideScreen(QWidget* window) {
  const QScreen* screen = window->screen();
  if (!screen) return;
  const QRect room = screen->availableGeometry();
  QRect frame = window->frameGeometry();
  const QSize extra = frame.size() - window->size();  // the frame's decorations
  if (frame.width() > room.width() || frame.height() > room.height()) {
    window->resize(std::min(window->width(), room.width() - extra.width()),
                   std::min(window->height(), room.height() - extra.height()));
    frame = window->frameGeometry();
  }
  const int x =
      std::clamp(frame.x(), room.left(), std::max(room.left(), room.right() + 1 - frame.width()));
  const int y =
      std::clamp(frame.y(), room.top(), std::max(room.top(), room.bottom() + 1 - frame.height()));
  if (x != frame.x() || y != frame.y()) window->move(x, y);
}

QMessageBox* MakeMessageBox(QWidget* owner, QMessageBox::Icon icon, const std::string& text) {
  const std::string capped = core::CapCharacters(BoxLines(text), kBoxTextLimit);
  auto* box =
      new OutsideTextBox(icon, QStringLiteral("Skelmer"), QString(), QMessageBox::Ok, owner);
  box->setTextFormat(Qt::PlainText);
  box->setTextInteractionFlags(Qt::TextSelectableByMouse);
  box->setText(
      WithWrapPoints(QString::fromUtf8(capped.data(), static_cast<qsizetype>(capped.size()))));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::ApplicationModal);
  return box;
}

}  // namespace ui
