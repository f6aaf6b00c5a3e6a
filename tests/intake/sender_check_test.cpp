#include "intake/sender_check.h"

#include <gtest/gtest.h>

#include <string>

namespace intake {
namespace {

using namespace std::string_literals;

TEST(SenderCheckTest, WholeLengthByteForByte) {
  const struct {
    std::string from, password;
    bool match;
  } cases[] = {
      {"secret", "secret", true},   {"", "", true},
      {"Secret", "secret", false},  {"secret ", "secret", false},
      {" secret", "secret", false}, {"secre", "secret", false},
      {"", "secret", false},        {"secret", "", false},
      {"a\0b"s, "a\0b"s, true},     {"a\0b"s, "a\0c"s, false},
      {"a"s, "a\0"s, false},        {"\xff\x80"s, "\xff\x80"s, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SenderNameMatches(c.from, c.password), c.match)
        << '"' << c.from << "\" vs \"" << c.password << '"';
  }
}

}  // namespace
}  // namespace intake
