#include "queue/list_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kLineSeparator = "\xE2\x80\xA8";       // U+2028
const std::string kParagraphSeparator = "\xE2\x80\xA9";  // U+2029
const std::string kFrameStart = "\xEF\xB7\x90";          // U+FDD0
const std::string kFrameEnd = "\xEF\xB7\x91";            // U+FDD1
const std::string kReplacement = "\xEF\xBF\xBD";         // U+FFFD

TEST(ListText, BreaksAreTheFourSeparatorsQtBreaksAt) {
  for (char32_t c : {0x2028, 0x2029, 0xFDD0, 0xFDD1})
    EXPECT_TRUE(queue::IsListBreak(c)) << uint32_t{c};
  for (char32_t c : {0x0A, 0x0D, 0x0B, 0x0C, 0x85, 0x2027, 0x202A, 0xFDCF, 0xFDD2, 0xFFFC})
    EXPECT_FALSE(queue::IsListBreak(c)) << uint32_t{c};
}

TEST(ListText, ReplaceListBreaksKeepsEverythingElse) {
  struct Case {
    std::string text, replaced;
  } cases[] = {
      {"a" + kLineSeparator + "b", "a" + kReplacement + "b"},
      {kParagraphSeparator + kFrameStart + kFrameEnd, kReplacement + kReplacement + kReplacement},
      {"caf\xC3\xA9 \xE2\x80\xA7\xEF\xB7\x92\r\n", "caf\xC3\xA9 \xE2\x80\xA7\xEF\xB7\x92\r\n"},
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(queue::ReplaceListBreaks(c.text, kReplacement), c.replaced)
        << testing::PrintToString(c.text);
}

TEST(ListText, ReasonLineIsOneLineOfBoundedLength) {
  const std::string long_utf8 = std::string(3999, 'x') + "\xC3\xA9\xC3\xA9";  // 4001 characters
  struct Case {
    std::string reason, line;
  } cases[] = {
      {"421 bye\r\n", "421 bye  "},
      {"a\rb\nc" + kLineSeparator + "d" + kParagraphSeparator + kFrameStart + kFrameEnd,
       "a b c d   "},
      {"caf\xE9\r\n", "caf\xC3\xA9  "},  // not UTF-8: Latin-1, as every list text
      {std::string(4000, 'y'), std::string(4000, 'y')},
      {long_utf8, std::string(3997, 'x') + "..."},
      {std::string(4000, 'z') + "\n", std::string(3997, 'z') + "..."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(queue::ReasonLine(c.reason), c.line)
        << testing::PrintToString(c.reason.substr(0, 40));
}

}  // namespace
