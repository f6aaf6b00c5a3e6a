#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "app/shutdown.h"

namespace {

TEST(ShutdownSignals, TurnEachSignalIntoOneCallAlsoWhenCaughtEarlier) {
  app::CatchShutdownSignals();
  // Caught before anything hands it on: kept, not fatal.
  ASSERT_EQ(raise(SIGTERM), 0);
  int calls = 0;
  app::ShutdownSignals handler([&] { ++calls; });
  auto pump_until = [&](int want) {
    QElapsedTimer waited;
    waited.start();
    while (calls < want && waited.elapsed() < 3000) QCoreApplication::processEvents();
    return calls;
  };
  EXPECT_EQ(pump_until(1), 1);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    const int before = calls;
    ASSERT_EQ(raise(sig), 0);
    EXPECT_EQ(pump_until(before + 1), before + 1) << sig;
  }
  // Two requests in a row stay two: the second one forces the end.
  const int before = calls;
  ASSERT_EQ(raise(SIGTERM), 0);
  ASSERT_EQ(raise(SIGTERM), 0);
  EXPECT_EQ(pump_until(before + 2), before + 2);
}

}  // namespace
