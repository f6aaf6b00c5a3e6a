// What the main window's tests share: the event loop run while a test waits, a list box's text,
// and the members of a run that downloads into a temporary folder and collects its error boxes.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixtures/temp_dir.h"
#include "ui/error_box.h"

namespace app_test {

// Runs the event loop until `done` or the limit.
inline bool PumpUntil(const std::function<bool()>& done, int limit_ms = 5000) {
  QElapsedTimer waited;
  waited.start();
  while (!done() && waited.elapsed() < limit_ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

inline std::string Text(const QPlainTextEdit* box) {
  return box->toPlainText().toStdString();
}

class FormTest : public ::testing::Test {
 protected:
  std::filesystem::path start_dir_;
  fixtures::TempDir dir_;
  uint16_t port_ = 0;
  std::vector<std::string> boxes_;
  ui::ErrorBoxes error_boxes_{
      {.sink = [this](const std::string& text) { boxes_.push_back(text); }}};
};

}  // namespace app_test
