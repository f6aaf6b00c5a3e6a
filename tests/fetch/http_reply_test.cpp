#include "fetch/http_reply.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ReplyHeader, StatusAndKeptValues) {
  const struct {
    const char* line;
    int status;
  } status_cases[] = {
      {"HTTP/1.0 200 OK\r\n", 200}, {"HTTP/1.1 404\r\n", 404}, {"HTTP/1.0  200 OK\r\n", 0},
      {"HTTP/1.0 2x0 OK\r\n", 0},   {"garbage\n", 0},          {"", 0},
      {"HTTP/1.0 302 Found", 302},
  };
  for (const auto& c : status_cases) EXPECT_EQ(fetch::StatusFromLine(c.line), c.status) << c.line;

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
    EXPECT_EQ(h.Location(), "/two");
    EXPECT_EQ(h.SetCookie(), "c=1");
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
  EXPECT_EQ(closed.Status(), 0);
}

}  // namespace
