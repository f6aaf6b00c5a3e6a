#include "fetch/http_url.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "fetch/http_reply.h"

namespace {

using fetch::HttpTarget;

TEST(ReadHttpUrl, HostPortAndPath) {
  const std::string long_path = "/" + std::string(300, 'a');
  const struct {
    const char* url;
    const char* prev_host;
    int prev_port;
    HttpTarget want;
  } cases[] = {
      {"http://example.org/dir/f.zip", "", 0, {"example.org", 80, "/dir/f.zip"}},
      {"http://host:8080/f", "", 0, {"host", 8080, "/f"}},
      {"HTTP://host/get.cgi?id=7 #x%20", "", 0, {"host", 80, "/get.cgi?id=7 #x%20"}},
      {"http://host", "", 0, {"host", 80, "/"}},
      {"http://host/", "", 0, {"host", 80, "/"}},
      {"ftp://host/f", "", 0, {"host", 21, "/f"}},
      {"gopher://host/f", "", 0, {"host", 70, "/f"}},
      {"/a/b", "old", 8080, {"old", 8080, "/a/b"}},         // keeps host and port
      {"/a:b", "old", 8080, {"old", 80, "/a:b"}},           // a ":" resets the port
      {"other/x/y", "old", 8080, {"other", 8080, "/x/y"}},  // text before the first "/"
      {"http://:81/f", "old", 0, {"old", 81, "/f"}},        // empty host keeps the old one
      {"host", "old", 0, {"host", 80, "/"}},
  };
  for (const auto& c : cases) {
    HttpTarget t = fetch::ReadHttpUrl(c.url, c.prev_host, c.prev_port);
    EXPECT_EQ(t.host, c.want.host) << c.url;
    EXPECT_EQ(t.port, c.want.port) << c.url;
    EXPECT_EQ(t.path, c.want.path) << c.url;
  }
  EXPECT_EQ(fetch::ReadHttpUrl("http://h" + long_path, "", 0).path, long_path.substr(0, 256));
}

TEST(ReadHttpUrl, Errors) {
  const struct {
    const char* url;
    const char* text;
  } cases[] = {
      {"", "Empty URL"},
      {"https://host/f", "HTTP Secure Socket is not supported"},
      {"HttpS://host/f", "HTTP Secure Socket is not supported"},
      {"http://host:80x/f", "'80x' is not a valid integer value"},
      {"http://user:pw@host/f", "'pw@host' is not a valid integer value"},
      {"http://host:/f", "'' is not a valid integer value"},
  };
  for (const auto& c : cases) {
    try {
      fetch::ReadHttpUrl(c.url, "", 0);
      ADD_FAILURE() << "no error for " << c.url;
    } catch (const core::Error& e) {
      EXPECT_STREQ(e.what(), c.text) << c.url;
    }
  }
}

TEST(RedirectUrl, BareNameGoesToSameHost) {
  EXPECT_EQ(fetch::RedirectUrl("next.zip", "h"), "http://h/next.zip");
  EXPECT_EQ(fetch::RedirectUrl("/a/b", "h"), "/a/b");
  EXPECT_EQ(fetch::RedirectUrl("http://o:9/x", "h"), "http://o:9/x");
  // The bare name lands on port 80 of the same host, whatever port came before.
  HttpTarget t = fetch::ReadHttpUrl(fetch::RedirectUrl("next.zip", "h"), "h", 8080);
  EXPECT_EQ(t.port, 80);
  EXPECT_EQ(t.path, "/next.zip");
}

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
