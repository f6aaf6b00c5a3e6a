#include "app/progress_bar.h"

#include <QFontMetrics>
#include <QStyle>
#include <QStyleOptionProgressBar>
#include <QStylePainter>
#include <algorithm>

#include "record/progress_text.h"

namespace app {
namespace {

constexpr int kShareSteps = 1000;
constexpr int kBusySlots = 5;                     // the busy block is a fifth of the bar
constexpr int kBusySteps = 2 * (kBusySlots - 1);  // there and back
constexpr auto kBusyStepEvery = std::chrono::milliseconds(250);

}  // namespace

ProgressBar::ProgressBar(QWidget* parent) : QProgressBar(parent) {
  setTextVisible(true);
  setAlignment(Qt::AlignCenter);
  Clear();
}

void ProgressBar::ShowTransfer(const std::string& name, uint64_t received, uint64_t total,
                               double seconds) {
  name_ = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
  figures_ =
      QString::fromStdString("receiving " + record::ProgressFigures(received, total, seconds));
  if (total > 0) {
    busy_ = false;
    setRange(0, kShareSteps);
    const uint64_t share = received >= total ? kShareSteps : received * kShareSteps / total;
    setValue(static_cast<int>(share));
  } else {
    ShowBusy();
  }
  Compose();
  show();
}

void ProgressBar::ShowStatus(const std::string& name, const std::string& status) {
  name_ = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
  figures_ = QString::fromStdString(status);
  ShowBusy();
  Compose();
  show();
}

void ProgressBar::ShowEndingAfterTransfer() {
  ending_ = true;
  if (figures_.isEmpty()) ShowBusy();
  Compose();
  show();
}

void ProgressBar::ShowBusy() {
  const auto now = Clock::now();
  if (busy_ && now - busy_moved_ >= kBusyStepEvery) {
    busy_step_ = (busy_step_ + 1) % kBusySteps;
    busy_moved_ = now;
  } else if (!busy_) {
    busy_ = true;
    busy_step_ = 0;
    busy_moved_ = now;
  }
  setRange(0, kShareSteps);
  setValue(0);
}

void ProgressBar::Clear() {
  name_.clear();
  figures_.clear();
  ending_ = false;
  busy_ = false;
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

// Drawn here rather than by the style: the usual styles draw the groove and the filled part
// with antialiased and slanted lines, and the raster engine spreads fills of that many spans
// over a pool of helper threads, which then all wake at every repaint. Plain rectangles draw on
// this thread alone.
void ProgressBar::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  const QRect frame = rect().adjusted(0, 0, -1, -1);
  painter.fillRect(rect(), palette().base());
  painter.setPen(palette().color(QPalette::Mid));
  painter.drawRect(frame);
  const QRect inside = rect().adjusted(1, 1, -1, -1);
  QRect filled;
  if (busy_) {
    const int slot = busy_step_ < kBusySlots ? busy_step_ : kBusySteps - busy_step_;
    filled = QRect(inside.x() + inside.width() * slot / kBusySlots, inside.y(),
                   inside.width() / kBusySlots, inside.height());
  } else if (maximum() > minimum()) {
    const qint64 done = std::max<qint64>(0, qint64{value()} - minimum());
    const qint64 steps = qint64{maximum()} - minimum();
    filled = QRect(inside.x(), inside.y(), static_cast<int>(inside.width() * done / steps),
                   inside.height());
  }
  if (!filled.isEmpty()) painter.fillRect(filled, palette().highlight());
  QStyleOptionProgressBar option;
  initStyleOption(&option);
  // The label over the block keeps the plain text colour: the block is small and moves.
  if (busy_) option.progress = option.minimum;
  painter.drawControl(QStyle::CE_ProgressBarLabel, option);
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
