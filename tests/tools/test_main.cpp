// The sender tool is tested against the real listener, which needs an application object.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <csignal>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QCoreApplication app(argc, argv);
  // A sender that exits before it read its input must not end the test that writes it.
  std::signal(SIGPIPE, SIG_IGN);
  return RUN_ALL_TESTS();
}
