#include "tests/fixtures/string_text_list.h"

#include <gtest/gtest.h>

namespace {

using fixtures::StringTextList;

TEST(StringTextList, CountHeadAndDeleteHead) {
  struct Case {
    std::string text;
    int count;
    std::string head;
    std::string after_delete;
  };
  const Case cases[] = {
      {"", 0, "", ""},         {"\n", 1, "", ""},     {"a", 1, "a", ""},
      {"a\n", 1, "a", ""},     {"a\nb", 2, "a", "b"}, {"a\n\nb", 3, "a", "\nb"},
      {"\na\n", 2, "", "a\n"}, {"\n\n", 2, "", "\n"},
  };
  for (const Case& c : cases) {
    StringTextList list(c.text);
    EXPECT_EQ(list.Count(), c.count) << '"' << c.text << '"';
    EXPECT_EQ(list.Head(), c.head) << '"' << c.text << '"';
    list.DeleteHead();
    EXPECT_EQ(list.Text(), c.after_delete) << '"' << c.text << '"';
  }
}

TEST(StringTextList, AppendLinesStartsOnANewLine) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
    std::string result;
  };
  const Case cases[] = {
      {"", {""}, "\n"},         {"", {"a", "b"}, "a\nb\n"}, {"a", {"b"}, "a\nb\n"},
      {"a\n", {"b"}, "a\nb\n"}, {"\n", {""}, "\n\n"},       {"a", {}, "a"},
  };
  for (const Case& c : cases) {
    StringTextList list(c.text);
    list.AppendLines(c.lines);
    EXPECT_EQ(list.Text(), c.result) << '"' << c.text << '"';
  }
  StringTextList list;
  list.AppendLines({"", "x"});
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Head(), "");
}

}  // namespace
