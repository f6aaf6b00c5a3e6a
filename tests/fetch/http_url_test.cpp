#include "fetch/http_url.h"

#include <gtest/gtest.h>

#include "core/errors.h"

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

TEST(RedirectUrl, EachFormOfLocation) {
  const HttpTarget request{"h", 8080, "/d/e/f.bin?q=/x/y"};
  const struct {
    const char* location;
    const char* url;
    HttpTarget read;  // the URL read from the request's host and port
  } cases[] = {
      {"next.zip", "http://h/next.zip", {"h", 80, "/next.zip"}},  // port 80 of the same host
      {"/a/b", "/a/b", {"h", 8080, "/a/b"}},
      {"http://o:9/x", "http://o:9/x", {"o", 9, "/x"}},
      {"sub/x", "sub/x", {"sub", 8080, "/x"}},  // the text before the first "/" is the host
      {"o:81/x", "o:81/x", {"o", 81, "/x"}},
      {"./x", "http://h:8080/d/e/x", {"h", 8080, "/d/e/x"}},
      {"../x:1?q=../y", "http://h:8080/d/x:1?q=../y", {"h", 8080, "/d/x:1?q=../y"}},
      {"../../../x", "http://h:8080/x", {"h", 8080, "/x"}},
      {"..", "http://h/..", {"h", 80, "/.."}},  // no "/": a bare name, not a dot segment
  };
  for (const auto& c : cases) {
    const std::string url = fetch::RedirectUrl(c.location, request);
    EXPECT_EQ(url, c.url) << c.location;
    HttpTarget t = fetch::ReadHttpUrl(url, request.host, request.port);
    EXPECT_EQ(t.host, c.read.host) << c.location;
    EXPECT_EQ(t.port, c.read.port) << c.location;
    EXPECT_EQ(t.path, c.read.path) << c.location;
  }
}

}  // namespace
