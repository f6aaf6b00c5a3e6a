#include "fetch/http_reply.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace {

TEST(ReplyHeader, StatusAndKeptValues) {
  constexpr int kNone = -1;
  const struct {
    const char* line;
    int status;
  } status_cases[] = {
      {"HTTP/1.0 200 OK\r\n", 200},
      {"HTTP/1.1 404\r\n", 404},
      {"HTTP/1.0 302 Found", 302},  // the connection closed inside the first line
      {"HTTP/12.34 500 x y\n", 500},
      {"HTTP/1.0 000 Zero\r\n", 0},
      {"HTTP/1.0  200 OK\r\n", kNone},
      {"HTTP/1.0 2x0 OK\r\n", kNone},
      {"HTTP/1.0 OK\r\n", kNone},
      {"HTTP/1.0 2000 OK\r\n", kNone},
      {"HTTP/1.0 20 OK\r\n", kNone},
      {"HTTP/1.0 200OK\r\n", kNone},
      {"HTTP/1.0 200\tOK\r\n", kNone},
      {"HTTP/1 200 OK\r\n", kNone},
      {"HTTP/.0 200 OK\r\n", kNone},
      {"HTTP/1. 200 OK\r\n", kNone},
      {"http/1.0 200 OK\r\n", kNone},
      {" HTTP/1.0 200 OK\r\n", kNone},
      {"ICY 200 OK\r\n", kNone},
      {"<html>200 OK</html>\n", kNone},
      {"garbage\n", kNone},
      {"", kNone},
  };
  for (const auto& c : status_cases)
    EXPECT_EQ(fetch::StatusFromLine(c.line).value_or(kNone), c.status) << c.line;

  std::string v;
  EXPECT_EQ(fetch::ClassifyHeaderLine("location: http://x/y\r\n", &v),
            fetch::HeaderLineKind::kLocation);
  EXPECT_EQ(v, "http://x/y");
  EXPECT_EQ(fetch::ClassifyHeaderLine("Set-Cookie: a=1; path=/\n", &v),
            fetch::HeaderLineKind::kSetCookie);
  EXPECT_EQ(v, "a=1; path=/");
  EXPECT_EQ(fetch::ClassifyHeaderLine("Location:x\r\n", &v), fetch::HeaderLineKind::kOther);
  EXPECT_EQ(fetch::ClassifyHeaderLine("Location: " + std::string(300, 'z') + "\r\n", &v),
            fetch::HeaderLineKind::kLocation);
  EXPECT_EQ(v, std::string(256, 'z'));
}

TEST(ReplyHeader, FedInPiecesStopsAtEmptyLine) {
  const std::string reply =
      "HTTP/1.0 302 Found\r\nLocation: /one\r\nLocation: /two\r\nSet-Cookie: c=1\r\n\r\nBODY";
  for (size_t cut = 1; cut < reply.size(); ++cut) {
    fetch::ReplyHeader h;
    size_t used = h.Feed(std::string_view(reply).substr(0, cut));
    if (h.GetState() == fetch::ReplyHeader::State::kMore) used += h.Feed(reply.substr(cut));
    ASSERT_EQ(h.GetState(), fetch::ReplyHeader::State::kDone) << cut;
    EXPECT_EQ(reply.substr(used), "BODY") << cut;
    EXPECT_EQ(h.Status(), 302);
    EXPECT_EQ(h.StatusLine(), "HTTP/1.0 302 Found");
    EXPECT_EQ(h.Location(), "/two");
    EXPECT_EQ(h.SetCookie(), "c=1");
  }
}

// The status line as the record names it: without its line end, bounded, only a status line.
TEST(ReplyHeader, StatusLineIsKeptForTheRecord) {
  const struct {
    std::string reply;
    std::string line;
  } cases[] = {
      {"HTTP/1.0 404 Not Found\r\n\r\n", "HTTP/1.0 404 Not Found"},
      {"HTTP/1.1 500 " + std::string(400, 'e') + "\n\n", "HTTP/1.1 500 " + std::string(243, 'e')},
      {"SSH-2.0-OpenSSH\r\n\r\n", ""},
  };
  for (const auto& c : cases) {
    fetch::ReplyHeader h;
    h.Feed(c.reply);
    EXPECT_EQ(h.StatusLine(), c.line) << c.reply;
  }
}

TEST(ReplyHeader, Limits) {
  fetch::ReplyHeader ok;
  ok.Feed("HTTP/1.0 200 OK\r\nX: " + std::string(65536 - 4, 'a') + "\n\n");
  EXPECT_EQ(ok.GetState(), fetch::ReplyHeader::State::kDone);  // 65536 bytes with its end

  fetch::ReplyHeader line;
  line.Feed("HTTP/1.0 200 OK\r\nX: " + std::string(65536 - 3, 'a') + "\n\n");
  EXPECT_EQ(line.GetState(), fetch::ReplyHeader::State::kTooLong);

  fetch::ReplyHeader total;
  std::string many = "HTTP/1.0 200 OK\r\n";
  while (many.size() <= fetch::kMaxHeader) many += "X: " + std::string(1000, 'b') + "\r\n";
  total.Feed(many + "\r\n");
  EXPECT_EQ(total.GetState(), fetch::ReplyHeader::State::kTooLong);

  fetch::ReplyHeader closed;
  closed.Finish();
  EXPECT_EQ(closed.GetState(), fetch::ReplyHeader::State::kDone);
  EXPECT_EQ(closed.Status(), std::nullopt);
}

TEST(ReplyHeader, ContentLengthLines) {
  constexpr uint64_t kUnreadable = ~uint64_t{0};
  const struct {
    const char* line;
    bool is_length;
    uint64_t length;
  } cases[] = {
      {"Content-Length: 209715200\r\n", true, 209715200},
      {"content-length:0\n", true, 0},
      {"CONTENT-LENGTH: \t 12 \t\r\n", true, 12},
      {"Content-Length: 9999999999999999999\r\n", true, 9999999999999999999u},
      {"Content-Length: 99999999999999999999\r\n", true, kUnreadable},  // beyond 64 bits
      {"Content-Length: -1\r\n", true, kUnreadable},
      {"Content-Length: 5x\r\n", true, kUnreadable},
      {"Content-Length: 5, 5\r\n", true, 5},  // a list of one value
      {"Content-Length: 5,6\r\n", true, kUnreadable},
      {"Content-Length: 5,\r\n", true, kUnreadable},
      {"Content-Length: 0x10\r\n", true, kUnreadable},
      {"Content-Length:\r\n", true, kUnreadable},
      {"Content-Length : 5\r\n", false, 0},
      {"X-Content-Length: 5\r\n", false, 0},
      {"Content-Lengths: 5\r\n", false, 0},
  };
  for (const auto& c : cases) {
    std::optional<uint64_t> length = 77;
    EXPECT_EQ(fetch::ReadContentLengthLine(c.line, &length), c.is_length) << c.line;
    if (c.is_length) {
      EXPECT_EQ(length.value_or(kUnreadable), c.length) << c.line;
    }
  }
}

TEST(ReplyHeader, BodyLength) {
  constexpr uint64_t kNone = ~uint64_t{0};
  const std::string invalid = "The server sent an invalid Content-Length";
  const struct {
    const char* header;
    uint64_t want;
    std::string fault;
  } cases[] = {
      {"HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\n", 5, ""},
      {"HTTP/1.0 200 OK\r\n\r\n", kNone, ""},
      {"HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\n", 9, ""},
      {"HTTP/1.0 200 OK\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\n", 5, ""},
      {"HTTP/1.0 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n", kNone, invalid},
      {"HTTP/1.0 200 OK\r\nContent-Length: x\r\nContent-Length: 6\r\n\r\n", kNone, invalid},
      {"HTTP/1.0 200 OK\r\nContent-Length: 6\r\nContent-Length: x\r\n\r\n", kNone, invalid},
      // These end at their header, whatever their length or framing lines say.
      {"HTTP/1.0 204 No Content\r\nContent-Length: 5\r\n\r\n", 0, ""},
      {"HTTP/1.0 304 Not Modified\r\nContent-Length: -5\r\n\r\n", 0, ""},
      {"HTTP/1.0 304 Not Modified\r\nTransfer-Encoding: chunked\r\n\r\n", 0, ""},
      {"HTTP/1.0 101 Switching\r\nContent-Length: 5\r\n\r\n", 0, ""},  // no HTTP body follows
      {"Content-Length: 5\r\n\r\n", kNone, ""},  // read as the first line, an unreadable status
      {"HTTP/1.1 200 OK\r\ntransfer-encoding:  gzip \r\nTransfer-Encoding: chunked\r\n\r\n", kNone,
       "The server sent the body with Transfer-Encoding: gzip, chunked, which this client does not "
       "read"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: Identity\r\nContent-Length: 2\r\n\r\n", 2, ""},
      // An interim reply's lines are not the final reply's.
      {"HTTP/1.1 103 Hints\r\nContent-Length: x\r\n\r\nHTTP/1.1 200 OK\r\n\r\n", kNone, ""},
  };
  for (const auto& c : cases) {
    fetch::ReplyHeader h;
    h.Feed(c.header);
    EXPECT_EQ(h.GetState(), fetch::ReplyHeader::State::kDone) << c.header;
    EXPECT_EQ(h.BodyLength().value_or(kNone), c.want) << c.header;
    EXPECT_EQ(h.FramingFault(), c.fault) << c.header;
  }
}

}  // namespace

namespace {

TEST(ReplyHeader, InterimRepliesAreDroppedAndCountTowardTheLimit) {
  const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
  const struct {
    std::string reply;
    std::optional<int> status;
    std::string location, body;
    bool finish = false;  // the connection closes after `reply`
  } cases[] = {
      {kContinue + "HTTP/1.1 404 Not Found\r\n\r\npage", 404, "", "page"},
      {"HTTP/1.1 103 Early Hints\r\nLocation: /hint\r\nContent-Length: 3\r\n\r\n"
       "HTTP/1.1 200 OK\r\n\r\nbody",
       200, "", "body"},
      {kContinue + "HTTP/1.1 199 Odd\n\nHTTP/1.0 302 Found\r\nLocation: /x\r\n\r\n", 302, "/x", ""},
      {"HTTP/1.1 101 Switching\r\n\r\nrest", 101, "", "rest"},
      {kContinue + kContinue, std::nullopt, "", "", true},
  };
  for (const auto& c : cases) {
    fetch::ReplyHeader h;
    const size_t used = h.Feed(c.reply);
    if (c.finish) h.Finish();
    EXPECT_EQ(h.GetState(), fetch::ReplyHeader::State::kDone) << c.reply;
    EXPECT_EQ(h.Status(), c.status) << c.reply;
    EXPECT_EQ(h.Location(), c.location) << c.reply;
    EXPECT_EQ(c.reply.substr(used), c.body) << c.reply;
  }
  // The header is the final reply's: a length announced by an interim one is gone, and the
  // status line is the final one.
  fetch::ReplyHeader hints;
  hints.Feed("HTTP/1.1 103 Early Hints\r\nContent-Length: 3\r\n\r\nHTTP/1.1 200 OK\r\n\r\n");
  EXPECT_FALSE(hints.BodyLength());
  EXPECT_EQ(hints.StatusLine(), "HTTP/1.1 200 OK");
  fetch::ReplyHeader interim_only;
  interim_only.Feed(kContinue);
  interim_only.Finish();
  EXPECT_EQ(interim_only.StatusLine(), "");

  fetch::ReplyHeader endless;
  for (size_t fed = 0; fed <= fetch::kMaxHeader; fed += kContinue.size()) endless.Feed(kContinue);
  EXPECT_EQ(endless.GetState(), fetch::ReplyHeader::State::kTooLong);
}

}  // namespace
