#include "queue/append.h"
#include "tests/fixtures/string_text_list.h"

#include <gtest/gtest.h>

namespace {

using Entries = std::vector<std::string>;
using namespace std::string_literals;

// How a text becomes entries: every CR LF, LF or CR ends an entry, a break at the very end
// opens no further entry, and the text ends at its first zero byte.
TEST(SplitEntries, LineBreaksZeroBytesAndEmptyTexts) {
  struct Case {
    std::string text;
    Entries entries;
  };
  const Case cases[] = {
      {"", {""}},
      {"a", {"a"}},
      {"a\r\nb", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\rb", {"a", "b"}},
      {"a\r\n", {"a"}},
      {"a\n", {"a"}},
      {"a\r", {"a"}},
      {"\r\n", {""}},
      {"\n", {""}},
      {"\r", {""}},
      {"\n\n", {"", ""}},
      {"\n\r", {"", ""}},
      {"\r\r\n", {"", ""}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\r\n\r\nb\r\n", {"a", "", "b"}},
      {"\na", {"", "a"}},
      {"a\0b"s, {"a"}},
      {"a\nb\0c\nd"s, {"a", "b"}},
      {"\0a"s, {""}},
      {"a\n\0"s, {"a"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(queue::SplitEntries(c.text), c.entries) << testing::PrintToString(c.text);
  }
}

TEST(BytesToListText, Utf8KeptOtherwiseLatin1) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"http://h/f", "http://h/f"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},                // valid UTF-8
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},                  // four-byte sequence
      {"caf\xE9", "caf\xC3\xA9"},                                // Latin-1 e acute
      {"\xC3\xA9\xFF", "\xC3\x83\xC2\xA9\xC3\xBF"},              // one bad byte: all Latin-1
      {"\xC0\xAF", "\xC3\x80\xC2\xAF"},                          // overlong form
      {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},              // surrogate
      {"\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"},  // above U+10FFFF
      {"\xE2\x82", "\xC3\xA2\xC2\x82"},                          // cut short
  };
  for (const Case& c : cases) {
    EXPECT_EQ(queue::BytesToListText(c.bytes), c.text) << testing::PrintToString(c.bytes);
  }
}

// Counts the edits, so a batch that took more than one shows.
class CountingList : public fixtures::StringTextList {
 public:
  void AppendLines(const std::vector<std::string>& lines) override {
    ++appends;
    StringTextList::AppendLines(lines);
  }
  int appends = 0;
};

TEST(AppendTexts, AllEntriesInArrivalOrderInOneEdit) {
  CountingList list;
  list.SetText("typed");  // the operator's last line has no break yet
  queue::AppendTexts(list, {"http://a/1\r\nhttp://b/2", "", "caf\xE9\n", "x\0y"s});
  EXPECT_EQ(list.appends, 1);
  EXPECT_EQ(list.Text(), "typed\nhttp://a/1\nhttp://b/2\n\ncaf\xC3\xA9\nx\n");
  EXPECT_EQ(list.Count(), 6);
}

// What a sender's text becomes: the zero byte cuts before the bytes are read, and a separator
// that the list would break at stays inside its entry, visibly replaced.
TEST(ReceivedEntries, CutThenDecodeOnceThenKeepEachLineOneEntryShowingWhatItHolds) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string bytes;
    Entries entries;
  } cases[] = {
      {"caf\xC3\xA9.txt\0\xFF"s, {"caf\xC3\xA9.txt"}},
      {"caf\xE9.txt\0\xC3\xA9"s, {"caf\xC3\xA9.txt"}},
      {"http://h/a\xE2\x80\xA8http://h/b", {"http://h/a%E2%80%A8http://h/b"}},
      {"a\xE2\x80\xA9"
       "b\xEF\xB7\x90"
       "c\xEF\xB7\x91",
       {"a%E2%80%A9b" + fffd + "c" + fffd}},
      {"a\r\nb\xE2\x80\xA8\rc", {"a", "b%E2%80%A8", "c"}},
      // Latin-1: no separator, but a C1 control.
      {"\xE2\x80\xA8\xE9", {"\xC3\xA2%C2%80\xC2\xA8\xC3\xA9"}},
      // A right-to-left override would show "holiday-photo.exe" as "...exe.png".
      {"http://h/holiday-photo\xE2\x80\xAEgnp.exe", {"http://h/holiday-photo%E2%80%AEgnp.exe"}},
      {"http://h/\xE2\x81\xA6x\xE2\x81\xA9\xC2\xAD\xEF\xBB\xBF\xF3\xA0\x80\x81",
       {"http://h/%E2%81%A6x%E2%81%A9%C2%AD%EF%BB%BF%F3%A0%80%81"}},
      // Visible letters of other scripts stay as they came.
      {"http://h/\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", {"http://h/\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(queue::ReceivedEntries(c.bytes), c.entries) << testing::PrintToString(c.bytes);
}

}  // namespace
