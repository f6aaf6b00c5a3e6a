#include "fetch/ftp_announced_size.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(AnnouncedSize, TheFirstWellFormedSizeOrZero) {
  const struct {
    const char* line;
    uint64_t want;
  } cases[] = {
      {"150 Opening BINARY mode data connection for big.bin (5242880 bytes).\r\n", 5242880},
      {"150 Opening ASCII mode data connection for f (0 bytes)\r\n", 0},
      {"125 Data connection already open. Transfer starting.\r\n", 0},
      {"150 about to open data connection (12 Bytes)\n", 12},
      {"150 (x) (7 octets) (31 bytes)\r\n", 31},
      {"150 (18446744073709551615 bytes)\r\n", 18446744073709551615u},
      {"150 (18446744073709551616 bytes)\r\n", 0},  // one past 64 bits
      {"150 (99999999999999999999999 bytes) (5 bytes)\r\n", 5},
      {"150 ( 5 bytes)\r\n", 0},
      {"150 (5bytes)\r\n", 0},
      {"150 (5 bytes\r\n", 0},
      {"150 (-5 bytes)\r\n", 0},
      {"150 (5 bytes)", 5},
      {"150 Opening data connection for a (1 bytes) b (7 bytes)\r\n", 1},
      {"150 for (12 bytes) (x bytes)\r\n", 12},
      {"150 for 12 bytes)\r\n", 0},
      {"150 (12345678901234567890 bytes)", 12345678901234567890u},
      {"(5 bytes)", 5},
      {"(", 0},
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(fetch::AnnouncedSize(c.line), c.want) << c.line;
}

}  // namespace
