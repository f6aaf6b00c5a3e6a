#include "intake/listener_limits.h"

#include <gtest/gtest.h>

namespace intake {
namespace {

TEST(ListenerLimits, AQuarterOfTheSmallerLimitAtMost1024) {
  const struct {
    rlim_t open_files, threads;
    size_t connections, per_address;
  } cases[] = {
      {20000, 96332, 1024, 64},
      {RLIM_INFINITY, RLIM_INFINITY, 1024, 64},
      {4096, RLIM_INFINITY, 1024, 64},
      {1024, RLIM_INFINITY, 256, 16},
      {128, RLIM_INFINITY, 32, 2},
      {4096, 100, 25, 1},
      {300, 300, 75, 4},
      {3, 2, 1, 1},
  };
  for (const auto& c : cases) {
    const ListenerLimits l = ListenerLimits::For(c.open_files, c.threads);
    EXPECT_EQ(l.connections, c.connections) << c.open_files << " " << c.threads;
    EXPECT_EQ(l.per_address, c.per_address) << c.open_files << " " << c.threads;
  }
}

TEST(ListenerLimits, DeadlinesFitTheProtocol) {
  const ListenerLimits l = ListenerLimits::For(RLIM_INFINITY, RLIM_INFINITY);
  EXPECT_EQ(l.message_time, std::chrono::seconds(30));
  EXPECT_EQ(l.close_wait, std::chrono::seconds(120));
}

}  // namespace
}  // namespace intake
