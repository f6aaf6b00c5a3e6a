// Runs the suite with one application object on the offscreen platform, with the settings and
// key paths in a folder of its own, and the event pump the program itself sets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <cstdlib>

#include "net/event_pump.h"
#include "tests/fixtures/temp_dir.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  fixtures::TempDir home;
  setenv("HOME", home.Path().c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  QApplication application(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Skelmer"));
  net::SetEventPump([] { QCoreApplication::processEvents(); });
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
