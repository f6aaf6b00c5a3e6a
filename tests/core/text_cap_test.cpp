#include "core/text_cap.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CapCharacters, CountsCodePointsAndNeverCutsOne) {
  const std::string e_acute = "\xC3\xA9";
  const std::string smiley = "\xF0\x9F\x98\x80";
  struct Case {
    std::string text;
    size_t limit;
    std::string capped;
  } cases[] = {
      {"", 5, ""},
      {"abcde", 5, "abcde"},
      {"abcdef", 5, "ab..."},
      {e_acute + e_acute + e_acute + e_acute + e_acute, 5,
       e_acute + e_acute + e_acute + e_acute + e_acute},
      {e_acute + smiley + "xyz!", 5, e_acute + smiley + "..."},
      // Bytes of no well-formed sequence count one each, so they cannot slip past the limit.
      {std::string(10, '\x80'), 5, std::string(2, '\x80') + "..."},
      {std::string("\xE2\x82") + "abcd", 5, "\xE2\x82..."},  // a cut sequence: two bytes
      {"abc", 3, "abc"},
      {"abcd", 3, "..."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(core::CapCharacters(c.text, c.limit), c.capped) << testing::PrintToString(c.text);
}

}  // namespace
