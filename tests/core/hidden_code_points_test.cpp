#include "core/hidden_code_points.h"

#include <gtest/gtest.h>

#include <string>

#include "core/utf8.h"

namespace {

TEST(HiddenCodePoints, TableEdges) {
  struct Case {
    char32_t c;
    bool hidden;
  } cases[] = {
      {0x7F, false},    {0x80, true},      {0x9F, true},    {0xA0, false},    {0xAD, true},
      {0x200A, false},  {0x200B, true},    {0x200F, true},  {0x2027, false},  {0x2028, true},
      {0x202E, true},   {0x202F, false},   {0x2066, true},  {0x2069, true},   {0xFEFF, true},
      {0xFFFD, false},  {0xE0001, true},   {0xE007F, true}, {0xE0080, false}, {'a', false},
      {0x1F600, false}, {0x10FFFF, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(core::IsHiddenCodePoint(c.c), c.hidden) << std::hex << static_cast<unsigned>(c.c);
}

TEST(HiddenCodePoints, DecodesEachLength) {
  for (const auto& [text, code] : {std::pair<std::string, char32_t>{"a", 'a'},
                                   {"\xC3\xA9", 0xE9},
                                   {"\xE2\x80\xAE", 0x202E},
                                   {"\xF0\x9F\x98\x80", 0x1F600}}) {
    const size_t len = core::Utf8SequenceLength(text, 0);
    ASSERT_EQ(len, text.size());
    EXPECT_EQ(core::DecodeUtf8At(text, 0, len), code);
  }
}

}  // namespace
