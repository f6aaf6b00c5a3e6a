#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <algorithm>
#include <cstdint>
#include <string>

#include "app/progress_bar.h"

namespace {

TEST(ProgressBar, ShareOrBusyAndTheFiguresAlwaysShow) {
  QWidget window;
  app::ProgressBar bar(&window);
  bar.setGeometry(90, 428, 500, 17);
  window.show();
  EXPECT_TRUE(bar.isHidden());
  EXPECT_EQ(bar.text(), "");

  bar.ShowStatus("big.iso", "waiting for the reply (3 s)");
  EXPECT_FALSE(bar.isHidden());
  EXPECT_TRUE(bar.Busy());
  EXPECT_EQ(bar.text().toStdString(), "big.iso: waiting for the reply (3 s)");
  bar.ShowTransfer("big.iso", 4299162, 52428800, 2.2);
  EXPECT_FALSE(bar.isHidden());
  EXPECT_EQ(bar.text().toStdString(), "big.iso: receiving 4.1 of 50.0 MiB at 1.9 MiB/s");
  EXPECT_EQ(bar.value() * 1000 / bar.maximum(), 82);
  bar.ShowTransfer("big.iso", 52428800, 52428800, 4);
  EXPECT_EQ(bar.value(), bar.maximum());

  const std::string long_name = "a" + std::string(298, 'n') + "z.bin";  // 300 bytes
  bar.ShowTransfer(long_name, 1536, 0, 2);
  EXPECT_TRUE(bar.Busy());  // the size is unknown
  const std::string text = bar.text().toStdString();
  EXPECT_EQ(text.substr(0, 2), "an");
  const std::string ellipsis = "\xE2\x80\xA6";
  const std::string figures = "z.bin: receiving 1.5 KiB at 768 B/s";
  EXPECT_NE(text.find(ellipsis), std::string::npos) << text;
  EXPECT_EQ(text.substr(text.size() - figures.size()), figures) << text;
  EXPECT_LE(bar.fontMetrics().horizontalAdvance(bar.text()), bar.width());

  bar.ShowEndingAfterTransfer();
  const std::string ending = bar.text().toStdString();
  const std::string noted = "1.5 KiB at 768 B/s; then the program ends";
  EXPECT_NE(ending.find(ellipsis), std::string::npos) << ending;
  EXPECT_EQ(ending.substr(ending.size() - std::min(ending.size(), noted.size())), noted);
  EXPECT_LE(bar.fontMetrics().horizontalAdvance(bar.text()), bar.width());

  bar.Clear();
  EXPECT_TRUE(bar.isHidden());
  EXPECT_EQ(bar.text(), "");
  bar.ShowEndingAfterTransfer();  // before the transfer's first figures
  EXPECT_EQ(bar.text().toStdString(), "The program ends when this transfer has finished");
  EXPECT_FALSE(bar.isHidden());
}

TEST(ProgressBar, TheBusyBarMovesAtMostFourTimesASecondAndNeverAnimatesByItself) {
  QWidget window;
  app::ProgressBar bar(&window);
  bar.setGeometry(90, 428, 500, 17);
  window.show();
  bar.ShowTransfer("f", 1, 0, 0);
  ASSERT_TRUE(bar.Busy());
  EXPECT_NE(bar.maximum(), 0) << "the style's busy animation runs on a timer of its own";
  // Updates as fast as a trickling body could bring them, for a second.
  int moves = 0, last = bar.BusyStep();
  QElapsedTimer clock;
  clock.start();
  for (uint64_t received = 2; clock.elapsed() < 1000; ++received) {
    bar.ShowTransfer("f", received, 0, 1);
    if (bar.BusyStep() != last) ++moves;
    last = bar.BusyStep();
    QCoreApplication::processEvents();
  }
  EXPECT_GE(moves, 1);
  EXPECT_LE(moves, 4);
  bar.ShowTransfer("f", 10, 100, 1);
  EXPECT_FALSE(bar.Busy());
}

}  // namespace
