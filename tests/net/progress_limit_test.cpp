#include "net/progress_limit.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using std::chrono::milliseconds;
using Clock = net::ProgressLimit::Clock;

TEST(ProgressLimit, DeadlineIsTheWindowAfterTheOldestOfTheLastKibibyte) {
  const Clock::time_point t0{};
  const milliseconds window(60000);
  struct Case {
    const char* name;
    std::vector<std::pair<int, size_t>> arrivals;  // (ms after the start, bytes)
    int deadline_ms;                               // after the start
  };
  const Case cases[] = {
      {"nothing yet", {}, 60000},
      {"a drip never moves it", {{10000, 1}, {20000, 1}, {50000, 1}}, 60000},
      {"1023 bytes are not enough", {{1000, 1023}}, 60000},
      {"one read of 1024", {{1000, 1024}}, 61000},
      {"one big read", {{5000, 65536}}, 65000},
      {"the kibibyte spans reads", {{1000, 512}, {2000, 512}}, 61000},
      {"the oldest needed byte sits in the middle read",
       {{1000, 100}, {2000, 1000}, {3000, 100}},
       62000},
      {"a slow but moving stream: 300 bytes a second",
       {{1000, 300}, {2000, 300}, {3000, 300}, {4000, 300}, {5000, 300}},
       62000},
      {"after a burst, a drip runs the clock down", {{1000, 4096}, {30000, 1}, {59000, 1}}, 61000},
  };
  for (const Case& c : cases) {
    net::ProgressLimit limit(window, t0);
    for (auto [at, n] : c.arrivals) limit.Received(n, t0 + milliseconds(at));
    EXPECT_EQ(limit.Deadline(), t0 + milliseconds(c.deadline_ms)) << c.name;
  }
}

TEST(ProgressLimit, CapEndsTheWaitHoweverFastTheBytesCome) {
  const Clock::time_point t0{};
  net::ProgressLimit limit(milliseconds(60000), t0, t0 + milliseconds(5000));
  EXPECT_EQ(limit.Deadline(), t0 + milliseconds(5000));
  limit.Received(65536, t0 + milliseconds(4000));
  EXPECT_EQ(limit.Deadline(), t0 + milliseconds(5000));
  net::ProgressLimit late_cap(milliseconds(1000), t0, t0 + milliseconds(5000));
  EXPECT_EQ(late_cap.Deadline(), t0 + milliseconds(1000));
}

TEST(ProgressLimit, ByteByByteKeepsOnlyTheLastKibibyte) {
  const Clock::time_point t0{};
  net::ProgressLimit limit(milliseconds(1000), t0);
  for (int i = 1; i <= 3000; ++i) limit.Received(1, t0 + milliseconds(i));
  // Byte 1977 is the oldest of the last 1024; it came at 1977 ms.
  EXPECT_EQ(limit.Deadline(), t0 + milliseconds(1977 + 1000));
}

}  // namespace
