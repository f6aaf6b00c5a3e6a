// Runs the dialog tests headless, with the settings file and key in a folder of their own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <filesystem>
#include <string>

#include "tests/fixtures/home.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  std::string home = (std::filesystem::temp_directory_path() / "skelmer-config-XXXXXX").string();
  if (!mkdtemp(home.data())) return 2;
  // Before anything reads the settings path: it is kept for the run.
  fixtures::UseAsHome(home);

  QApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  int result = RUN_ALL_TESTS();
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  return result;
}
