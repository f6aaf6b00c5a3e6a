// The progress display of the main window: a bar in the place of the transfer's progress line.
#pragma once

#include <QProgressBar>
#include <QString>
#include <chrono>
#include <cstdint>
#include <string>

namespace app {

// Hidden and empty while no transfer runs. While one runs it shows the share received when the
// size is known and a busy bar when it is not (a block that moves one step with each update,
// at most four times a second: the style's own busy animation would wake the program at every
// frame; the bar is drawn as plain rectangles, see paintEvent), with the text
// "<name>: receiving <record::ProgressFigures>" (before the first bytes, "<name>: <status>"), the
// name elided in the middle so that the figures always show. The text is plain; a file name is
// outside text. User-interface thread only.
class ProgressBar : public QProgressBar {
 public:
  // Once the program is to end after the transfer: the note after the figures, and the text
  // while no figures have come yet.
  static constexpr const char* kEndingNote = "then the program ends";
  static constexpr const char* kEndingText = "The program ends when this transfer has finished";

  explicit ProgressBar(QWidget* parent = nullptr);

  // Shows the transfer; total 0: size unknown.
  void ShowTransfer(const std::string& name, uint64_t received, uint64_t total, double seconds);
  // Shows "<name>: <status>" over the busy bar, before the first bytes arrive.
  void ShowStatus(const std::string& name, const std::string& status);
  // Adds kEndingNote to the text until Clear; before the first figures the text is kEndingText
  // over a busy bar.
  void ShowEndingAfterTransfer();
  // Empty and hidden; drops the note.
  void Clear();

  QString text() const override;
  // Whether the busy bar shows, and where its block stands (0 to 7: there and back).
  bool Busy() const { return busy_; }
  int BusyStep() const { return busy_step_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  using Clock = std::chrono::steady_clock;

  void ShowBusy();
  void Compose();

  QString name_;
  QString figures_;
  bool ending_ = false;
  QString text_;
  bool busy_ = false;
  int busy_step_ = 0;
  Clock::time_point busy_moved_{};
};

}  // namespace app
