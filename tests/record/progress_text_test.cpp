#include <gtest/gtest.h>

#include <cstdint>

#include "record/progress_text.h"

namespace {

TEST(ProgressText, ShowsSizeAndRateAndTheTotalWhenKnown) {
  struct Case {
    uint64_t received, total;
    double seconds;
    const char* text;
  } cases[] = {
      {0, 0, 0, "f.bin: 0 B"},
      {1023, 0, 1, "f.bin: 1023 B at 1023 B/s"},
      {1536, 0, 2, "f.bin: 1.5 KiB at 768 B/s"},
      {12897485, 0, 0.03, "f.bin: 12.3 MiB at 410 MiB/s"},
      {uint64_t{3} << 30, 0, 1.5, "f.bin: 3.0 GiB at 2.0 GiB/s"},
      {4299162, 52428800, 2.2, "f.bin: 4.1 of 50.0 MiB at 1.9 MiB/s"},
      {0, 52428800, 0, "f.bin: 0.0 of 50.0 MiB"},
      {512, 1000, 1, "f.bin: 512 of 1000 B at 512 B/s"},
      {uint64_t{200} << 20, uint64_t{700} << 20, 0, "f.bin: 200 of 700 MiB"},
      {uint64_t{5} << 20, uint64_t{4} << 30, 0, "f.bin: 0.0 of 4.0 GiB"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(record::ProgressText("f.bin", c.received, c.total, c.seconds), c.text) << c.received;
}

}  // namespace
