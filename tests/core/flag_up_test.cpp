#include "core/flag_up.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(FlagUp, UpInsideGivesBackTheOuterValueAlsoThroughAnError) {
  bool flag = false;
  {
    core::FlagUp outer(flag);
    EXPECT_TRUE(flag);
    { core::FlagUp inner(flag); }
    EXPECT_TRUE(flag);  // the nested scope leaves it up for the outer one
  }
  EXPECT_FALSE(flag);

  try {
    core::FlagUp up(flag);
    throw std::runtime_error("leaves the scope");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(flag);
}

}  // namespace
