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

TEST(ReadHttpUrl, HttpsWhenOnGoesOverTlsAndRelativeTargetsKeepIt) {
  const struct {
    const char* url;
    const char* prev_host;
    int prev_port;
    bool prev_tls;
    HttpTarget want;
  } cases[] = {
      {"https://h/f", "", 0, false, {"h", 443, "/f", true}},
      {"HttpS://h:8443/f", "", 0, false, {"h", 8443, "/f", true}},
      {"/a/b", "h", 8443, true, {"h", 8443, "/a/b", true}},
      {"other/x", "h", 443, true, {"other", 443, "/x", true}},
      {"http://o/x", "h", 443, true, {"o", 80, "/x", false}},
      {"HTTP://o/x", "h", 443, true, {"o", 80, "/x", false}},
      // Only "http:" leaves TLS; another scheme keeps it, with the port the scheme gives.
      {"ftp://o/x", "h", 443, true, {"o", 21, "/x", true}},
      // A ":" after no scheme: TLS stays, on port 443 unless the URL names one.
      {"/files/r?at=12:30", "h", 8443, true, {"h", 443, "/files/r?at=12:30", true}},
      {"//o/p?x=1:2", "h", 8443, true, {"o", 443, "/p?x=1:2", true}},
      {"//o:9443/p?x=1:2", "h", 8443, true, {"o", 9443, "/p?x=1:2", true}},
      {"sub/x?t=1:2", "h", 8443, true, {"sub", 443, "/x?t=1:2", true}},
      {"1a:9/x", "h", 8443, true, {"1a", 9, "/x", true}},  // a scheme starts with a letter
      {"/files/r?at=12:30", "h", 8080, false, {"h", 80, "/files/r?at=12:30", false}},
  };
  for (const auto& c : cases) {
    HttpTarget t = fetch::ReadHttpUrl(c.url, c.prev_host, c.prev_port, c.prev_tls, true);
    EXPECT_EQ(t.host, c.want.host) << c.url;
    EXPECT_EQ(t.port, c.want.port) << c.url;
    EXPECT_EQ(t.path, c.want.path) << c.url;
    EXPECT_EQ(t.tls, c.want.tls) << c.url;
  }
}

TEST(RedirectUrl, RelativeReferencesKeepTheRequestsTls) {
  const HttpTarget request{"h", 8443, "/d/f.bin", true};
  const struct {
    const char* location;
    const char* url;
    HttpTarget read;
  } cases[] = {
      {"next.zip", "https://h:8443/d/next.zip", {"h", 8443, "/d/next.zip", true}},
      {"./x", "https://h:8443/d/x", {"h", 8443, "/d/x", true}},
      {"/a?at=12:30", "https://h:8443/a?at=12:30", {"h", 8443, "/a?at=12:30", true}},
      {"//o/x", "https://o/x", {"o", 443, "/x", true}},
      {"http://o/x", "http://o/x", {"o", 80, "/x", false}},
  };
  for (const auto& c : cases) {
    const std::string url = fetch::RedirectUrl(c.location, request);
    EXPECT_EQ(url, c.url) << c.location;
    HttpTarget t = fetch::ReadHttpUrl(url, request.host, request.port, request.tls, true);
    EXPECT_EQ(t.host, c.read.host) << c.location;
    EXPECT_EQ(t.port, c.read.port) << c.location;
    EXPECT_EQ(t.path, c.read.path) << c.location;
    EXPECT_EQ(t.tls, c.read.tls) << c.location;
  }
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
      // Relative references keep the request's scheme, host and port.
      {"next.zip", "http://h:8080/d/e/next.zip", {"h", 8080, "/d/e/next.zip"}},
      {"sub/x", "http://h:8080/d/e/sub/x", {"h", 8080, "/d/e/sub/x"}},
      {"/a/b", "http://h:8080/a/b", {"h", 8080, "/a/b"}},
      {"/r?at=12:30", "http://h:8080/r?at=12:30", {"h", 8080, "/r?at=12:30"}},
      {"./x", "http://h:8080/d/e/x", {"h", 8080, "/d/e/x"}},
      {"../x:1?q=../y", "http://h:8080/d/x:1?q=../y", {"h", 8080, "/d/x:1?q=../y"}},
      {"../../../x", "http://h:8080/x", {"h", 8080, "/x"}},
      {"..", "http://h:8080/d/", {"h", 8080, "/d/"}},
      {"?p=2", "http://h:8080/d/e/f.bin?p=2", {"h", 8080, "/d/e/f.bin?p=2"}},
      {" next.zip\t", "http://h:8080/d/e/next.zip", {"h", 8080, "/d/e/next.zip"}},
      // A network-path reference takes the scheme's own port; an absolute one is read as ever.
      {"//o/p", "http://o/p", {"o", 80, "/p"}},
      {"//o:9", "http://o:9/", {"o", 9, "/"}},
      {"http://o:9/x", "http://o:9/x", {"o", 9, "/x"}},
      {"http://o/a/../x", "http://o/x", {"o", 80, "/x"}},
      {"ftp://o/x", "ftp://o/x", {"o", 21, "/x"}},
      // Fragments are dropped, whatever the form.
      {"../b/x.bin#part2", "http://h:8080/d/b/x.bin", {"h", 8080, "/d/b/x.bin"}},
      {"/a?q=1#f", "http://h:8080/a?q=1", {"h", 8080, "/a?q=1"}},
      {"http://o/x#f", "http://o/x", {"o", 80, "/x"}},
      {"next.zip#f", "http://h:8080/d/e/next.zip", {"h", 8080, "/d/e/next.zip"}},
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

TEST(RedirectUrl, RelativeReferencesKeepABracketedHost) {
  const HttpTarget request{"[::1]", 8080, "/d/f.bin"};
  const struct {
    const char* location;
    const char* url;
    HttpTarget read;
  } cases[] = {
      {"next.zip", "http://[::1]:8080/d/next.zip", {"[::1]", 8080, "/d/next.zip"}},
      {"/r?at=12:30", "http://[::1]:8080/r?at=12:30", {"[::1]", 8080, "/r?at=12:30"}},
      {"//[::1]:81/x", "http://[::1]:81/x", {"[::1]", 81, "/x"}},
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
