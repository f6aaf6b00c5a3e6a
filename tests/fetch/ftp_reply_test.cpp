#include "fetch/ftp_reply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using fetch::FtpReply;
using fetch::FtpReplyReader;
using Result = FtpReplyReader::Result;

struct Case {
  const char* name;
  std::string input;
  std::vector<FtpReply> replies;  // every complete reply, in order
  Result last;                    // what Next() says after them
};

// Feeds the input in pieces of `piece` bytes and collects every reply.
std::vector<FtpReply> ReadAll(const std::string& input, size_t piece, Result& last) {
  FtpReplyReader reader;
  std::vector<FtpReply> out;
  last = Result::kNeedMore;
  for (size_t at = 0; at < input.size() && last != Result::kTooLong && last != Result::kMalformed;
       at += piece) {
    reader.Feed(std::string_view(input).substr(at, piece));
    FtpReply reply;
    while ((last = reader.Next(reply)) == Result::kReply) out.push_back(reply);
  }
  return out;
}

TEST(FtpReplyReader, TableInWholeAndInPieces) {
  const std::vector<Case> cases = {
      {"single line", "220 ready\r\n", {{220, "220 ready\r\n"}}, Result::kNeedMore},
      {"bare LF ends a line", "230 ok\n", {{230, "230 ok\n"}}, Result::kNeedMore},
      {"code alone", "200\r\n", {{200, "200\r\n"}}, Result::kNeedMore},
      {"incomplete line", "220 rea", {}, Result::kNeedMore},
      {"multi-line, middle lines without code",
       "220-Welcome\r\n to the\r\nserver\r\n220 ready\r\n",
       {{220, "220-Welcome\r\n"}},
       Result::kNeedMore},
      {"multi-line: other code or hyphen does not end it",
       "220-a\r\n221 b\r\n220-c\r\n220x\r\n220 end\r\n",
       {{220, "220-a\r\n"}},
       Result::kNeedMore},
      {"multi-line not yet ended", "220-a\r\n220-b\r\n", {}, Result::kNeedMore},
      {"two replies in one piece, then a partial one",
       "150 go\r\n226 done\r\n221",
       {{150, "150 go\r\n"}, {226, "226 done\r\n"}},
       Result::kNeedMore},
      {"text without code", "hello\r\n", {}, Result::kMalformed},
      {"two digits", "22 x\r\n", {}, Result::kMalformed},
      {"code followed by a letter", "220x\r\n", {}, Result::kMalformed},
      {"long line over the limit",
       "220 " + std::string(FtpReplyReader::kMaxReply, 'a') + "\r\n",
       {},
       Result::kTooLong},
      {"long line without end",
       std::string(FtpReplyReader::kMaxReply + 1, 'a'),
       {},
       Result::kTooLong},
      {"multi-line over the limit",
       "220-x\r\n" + std::string(FtpReplyReader::kMaxReply, '\n') + "220 end\r\n",
       {},
       Result::kTooLong},
      {"reply just inside the limit",
       "220 " + std::string(FtpReplyReader::kMaxReply - 6, 'a') + "\r\n",
       {{220, "220 " + std::string(FtpReplyReader::kMaxReply - 6, 'a') + "\r\n"}},
       Result::kNeedMore},
  };
  for (const Case& c : cases) {
    for (size_t piece : {c.input.size() + 1, size_t{1}, size_t{3}, size_t{65536}}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      Result last;
      std::vector<FtpReply> got = ReadAll(c.input, piece, last);
      ASSERT_EQ(got.size(), c.replies.size());
      for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].code, c.replies[i].code);
        EXPECT_EQ(got[i].line, c.replies[i].line);
      }
      EXPECT_EQ(last, c.last);
    }
  }
}

TEST(FtpReplyReader, ClearDropsBufferedBytesAndErrors) {
  FtpReplyReader reader;
  FtpReply reply;
  reader.Feed("junk\r\n");
  ASSERT_EQ(reader.Next(reply), Result::kMalformed);
  reader.Clear();
  EXPECT_TRUE(reader.Empty());
  reader.Feed("150 go\r\n226 do");
  ASSERT_EQ(reader.Next(reply), Result::kReply);
  EXPECT_FALSE(reader.Empty());
  reader.Clear();
  reader.Feed("ne\r\n221 bye\r\n");
  ASSERT_EQ(reader.Next(reply), Result::kMalformed);  // "ne" is the dropped reply's tail
  reader.Clear();
  reader.Feed("221 bye\r\n");
  ASSERT_EQ(reader.Next(reply), Result::kReply);
  EXPECT_EQ(reply.line, "221 bye\r\n");
}

}  // namespace
