#include "app/progress_bar.h"

#include <QFontMetrics>
#include <QStyle>
#include <QStyleOptionProgressBar>
#include <algorithm>

#include "app/progress_text.h"

namespace app {
namespace {

constexpr int kShareSteps = 1000;

}  // namespace

ProgressBar::ProgressBar(QWidget* parent) : QProgressBar(parent) {
  setTextVisible(true);
  setAlignment(Qt::AlignCenter);
  Clear();
}

void ProgressBar::ShowTransfer(const std::string& name, uint64_t received, uint64_t total,
                               double seconds) {
  name_ = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
  figures_ = QString::fromStdString(ProgressFigures(received, total, seconds));
  if (total > 0) {
    setRange(0, kShareSteps);
    const uint64_t share = received >= total ? kShareSteps : received * kShareSteps / total;
    setValue(static_cast<int>(share));
  } else {
    setRange(0, 0);  // busy
  }
  Compose();
  show();
}

void ProgressBar::ShowEndingAfterTransfer() {
  ending_ = true;
  if (figures_.isEmpty()) setRange(0, 0);
  Compose();
  show();
}

void ProgressBar::Clear() {
  name_.clear();
  figures_.clear();
  ending_ = false;
  text_.clear();
  reset();
  hide();
}

QString ProgressBar::text() const {
  return text_;
}

void ProgressBar::resizeEvent(QResizeEvent* event) {
  QProgressBar::resizeEvent(event);
  Compose();
}

void ProgressBar::Compose() {
  QString rest;
  if (!figures_.isEmpty()) rest = QStringLiteral(": ") + figures_;
  if (ending_) rest += QLatin1String(figures_.isEmpty() ? "" : "; ") + QLatin1String(kEndingNote);
  if (figures_.isEmpty()) {
    text_ = ending_ ? QLatin1String(kEndingText) : QString();
  } else {
    QStyleOptionProgressBar option;
    initStyleOption(&option);
    const QRect area =
        style()->subElementRect(QStyle::SE_ProgressBarLabel, &option, this).adjusted(4, 0, -4, 0);
    const QFontMetrics metrics(font());
    const int room = std::max(0, area.width() - metrics.horizontalAdvance(rest));
    text_ = metrics.elidedText(name_, Qt::ElideMiddle, room) + rest;
  }
  update();
}

}  // namespace app
