#include "fetch/control_bytes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ControlBytes, EveryByteBelowBlankButTabAndDelete) {
  for (int b = 0; b < 256; ++b) {
    const std::string text = "/a" + std::string(1, static_cast<char>(b)) + "b";
    const bool want = (b < 0x20 && b != '\t') || b == 0x7F;
    EXPECT_EQ(fetch::HoldsControlByte(text), want) << b;
  }
  EXPECT_FALSE(fetch::HoldsControlByte(""));
  EXPECT_FALSE(fetch::HoldsControlByte("a=b; path=/\t\xC3\xA9"));
  EXPECT_TRUE(fetch::HoldsControlByte(std::string("ok\0", 3)));
}

}  // namespace
