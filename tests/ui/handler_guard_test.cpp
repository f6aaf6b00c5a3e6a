#include "ui/handler_guard.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "ui/error_box.h"

namespace {

TEST(HandlerGuard, ShowsTheErrorAndSkipsTheRestOfTheBody) {
  std::vector<std::string> shown;
  ui::ErrorBoxes boxes({.sink = [&](const std::string& text) { shown.push_back(text); }});
  bool rest_ran = false;
  ui::Guard(boxes, [&] {
    throw std::runtime_error("Connection Failed");
    rest_ran = true;
  });
  ui::Guard(boxes, [] { throw 42; });
  bool ran = false;
  ui::Guard(boxes, [&] { ran = true; });
  EXPECT_FALSE(rest_ran);
  EXPECT_TRUE(ran);
  EXPECT_EQ(shown, (std::vector<std::string>{"Connection Failed.", "Unknown error."}));
}

}  // namespace
