// The sender tool is tested against the real listener, which needs an application object.
#include <gtest/gtest.h>

#include <signal.h>

#include <QCoreApplication>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // A sender that refuses its arguments ends before it reads the input a test hands it.
  signal(SIGPIPE, SIG_IGN);
  QCoreApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
