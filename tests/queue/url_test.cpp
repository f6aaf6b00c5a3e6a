#include "queue/url.h"

#include <gtest/gtest.h>

namespace {

TEST(UrlScheme, SchemesOfOneToFourCharacters) {
  struct Case {
    std::string s;
    std::string scheme;
  };
  const Case cases[] = {
      {"", ""},
      {"http://h/f", "http"},
      {"ftp://h/f", "ftp"},
      {"HTTP://h/f", "HTTP"},
      {"gopher://h/f", ""},  // "://" at character 7
      {"https://h/f", ""},   // at character 6
      {"a://", "a"},         // at character 2
      {"://h", ""},          // at character 1
      {"http:/h/f", ""},
      {" ftp://h/f", " ftp"},  // a blank shifts "://" one place
      {" http://h/f", ""},
      {"ab:/", ""},
      {"abcd:/", ""},
      {"x", ""},
      {"ab://cd://", "ab"},
  };
  for (const Case& c : cases) EXPECT_EQ(queue::UrlScheme(c.s), c.scheme) << '"' << c.s << '"';
}

TEST(LastPathSegment, TextAfterTheLastSlash) {
  struct Case {
    std::string s;
    std::string segment;
  };
  const Case cases[] = {
      {"", ""},
      {"f", "f"},
      {"/", ""},
      {"h/d/f.zip", "f.zip"},
      {"h/get?x=a/b", "b"},
      {"h/", ""},
      {"/pub/f.zip", "f.zip"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(queue::LastPathSegment(c.s), c.segment) << '"' << c.s << '"';
  }
}

TEST(SplitHttpUrl, HostAndLocalName) {
  struct Case {
    std::string url;
    bool has_path;
    std::string host;
    std::string body;
  };
  const Case cases[] = {
      {"http://h", false, "", ""},
      {"http://", false, "", ""},
      {"http://h/", true, "h", ""},
      {"http://h/d/f.zip", true, "h", "f.zip"},
      {"http://h/get?x=a/b", true, "h", "b"},
      {"http://h:8080/f", true, "h:8080", "f"},
      {"http:///f", true, "", "f"},
      {"http://u@h/f", true, "u@h", "f"},  // no user part for http
  };
  for (const Case& c : cases) {
    const queue::HttpSplit split = queue::SplitHttpUrl(c.url);
    EXPECT_EQ(split.has_path, c.has_path) << c.url;
    EXPECT_EQ(split.host, c.host) << c.url;
    EXPECT_EQ(split.body, c.body) << c.url;
  }
}

TEST(SplitFtpUrl, LoginHostPathAndLocalName) {
  struct Case {
    std::string url;
    bool login_given;
    std::string user_id;
    std::string password;
    bool has_path;
    std::string host;
    std::string path;
    std::string local_name;
  };
  const Case cases[] = {
      {"ftp://h/pub/f.zip", false, "", "", true, "h", "pub/f.zip", "f.zip"},
      {"ftp://h:2121/f", false, "", "", true, "h:2121", "f", "f"},
      {"ftp://h", false, "", "", false, "", "", ""},
      {"ftp://h/", false, "", "", true, "h", "", ""},
      // user name and password
      {"ftp://bob:pw@h/d/f", true, "bob", "pw", true, "h", "d/f", "f"},
      // user name alone, no ":" anywhere
      {"ftp://bob@h/f", true, "bob", "", true, "h", "f", "f"},
      // "@" right after "://"
      {"ftp://@h/f", true, "", "", true, "h", "f", "f"},
      // user name alone and a port: the user name runs up to the port's ":"
      {"ftp://bob@h:21/f", true, "bob@h", "", true, "h:21", "f", "f"},
      // a password holding "@": it ends at the first "@", the rest joins the host
      {"ftp://bob:p@ss@h/f", true, "bob", "p", true, "ss@h", "f", "f"},
      // a ":" only in the path still cuts the user name
      {"ftp://bob@h/a:b", true, "bob@h/a", "", true, "h", "a:b", "a:b"},
      // a user part and no path
      {"ftp://bob:pw@h", true, "bob", "pw", false, "", "", ""},
      // decoded: user, password and path, not the local name; "%2F" makes the path absolute
      {"ftp://b%40x:p%3Aw%40@h/My%20Files/caf%C3%A9.txt", true, "b@x", "p:w@", true, "h",
       "My Files/caf\xC3\xA9.txt", "caf%C3%A9.txt"},
      {"ftp://h/%2Fetc/motd", false, "", "", true, "h", "/etc/motd", "motd"},
      {"ftp://h/a%2Fb", false, "", "", true, "h", "a/b", "a%2Fb"},
      {"ftp://h/100%", false, "", "", true, "h", "100%", "100%"},
      {"ftp://h/x%0D%0ADELE%20y", false, "", "", true, "h", "x\r\nDELE y", "x%0D%0ADELE%20y"},
      {"ftp://", false, "", "", false, "", "", ""},
  };
  for (const Case& c : cases) {
    const queue::FtpSplit split = queue::SplitFtpUrl(c.url);
    EXPECT_EQ(split.login_given, c.login_given) << c.url;
    EXPECT_EQ(split.user_id, c.user_id) << c.url;
    EXPECT_EQ(split.password, c.password) << c.url;
    EXPECT_EQ(split.has_path, c.has_path) << c.url;
    EXPECT_EQ(split.host, c.host) << c.url;
    EXPECT_EQ(split.path, c.path) << c.url;
    EXPECT_EQ(split.local_name, c.local_name) << c.url;
  }
}

// A bracketed IPv6 literal is the host, its colons included; the rows without brackets above
// keep their rules.
TEST(SplitUrl, BracketedIpv6Hosts) {
  struct Case {
    std::string url;
    bool login_given;
    std::string user_id, password, host, local_name;
  };
  const Case cases[] = {
      {"http://[::1]:8080/f", false, "", "", "[::1]:8080", "f"},
      {"https://[::1]/f", false, "", "", "[::1]", "f"},
      {"ftp://[::1]/f", false, "", "", "[::1]", "f"},
      {"ftp://[::1]:2121/d/f", false, "", "", "[::1]:2121", "f"},
      {"ftp://user:pw@[::1]:2121/f", true, "user", "pw", "[::1]:2121", "f"},
      {"ftp://user@[::1]:2121/f", true, "user", "", "[::1]:2121", "f"},
      {"ftp://user@[2001:db8::1]/f", true, "user", "", "[2001:db8::1]", "f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    if (c.url.rfind("ftp://", 0) != 0) {
      const queue::HttpSplit split =
          c.url[4] == 's' ? queue::SplitHttpsUrl(c.url) : queue::SplitHttpUrl(c.url);
      EXPECT_TRUE(split.has_path);
      EXPECT_EQ(split.host, c.host);
      EXPECT_EQ(split.body, c.local_name);
      continue;
    }
    const queue::FtpSplit split = queue::SplitFtpUrl(c.url);
    EXPECT_EQ(split.login_given, c.login_given);
    EXPECT_EQ(split.user_id, c.user_id);
    EXPECT_EQ(split.password, c.password);
    EXPECT_TRUE(split.has_path);
    EXPECT_EQ(split.host, c.host);
    EXPECT_EQ(split.local_name, c.local_name);
  }
}

}  // namespace
