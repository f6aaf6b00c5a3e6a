#include "fetch/http_request.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kAccept =
    "Accept: www/source, text/html, video/mpeg, image/jpeg, image/x-tiff\r\n"
    "Accept: image/x-rgb, image/x-xbm, image/gif, */*, application/postscript\r\n";
const std::string kEnd = "Content-type: application/x-www-form-urlencoded\r\n\r\n";

TEST(BuildHttpRequest, LinesInOrderEmptyFieldsLeftOutPortUnlessEighty) {
  const struct {
    const char* name;
    fetch::HttpRequestInfo info;
    std::string want;
  } cases[] = {
      {"every field",
       {"/d/f.zip?x=1 #y", "h.example", 80, "Skelmer", "me@x", "s=1; path=/"},
       "GET /d/f.zip?x=1 #y HTTP/1.0\r\nHost: h.example\r\n" + kAccept +
           "User-Agent: Skelmer\r\nFrom: me@x\r\nCookie: s=1; path=/\r\n" + kEnd},
      {"no host",
       {"/f", "", 8080, "P", "m", ""},
       "GET /f HTTP/1.0\r\n" + kAccept + "User-Agent: P\r\nFrom: m\r\n" + kEnd},
      {"no program, mail or cookie",
       {"/", "h", 80, "", "", ""},
       "GET / HTTP/1.0\r\nHost: h\r\n" + kAccept + kEnd},
      {"cookie only",
       {"/f", "h", 80, "", "", "c"},
       "GET /f HTTP/1.0\r\nHost: h\r\n" + kAccept + "Cookie: c\r\n" + kEnd},
      {"another port",
       {"/f", "h", 8080, "", "", ""},
       "GET /f HTTP/1.0\r\nHost: h:8080\r\n" + kAccept + kEnd},
      {"port 21 of an ftp:// redirect",
       {"/f", "10.0.0.1", 21, "", "", ""},
       "GET /f HTTP/1.0\r\nHost: 10.0.0.1:21\r\n" + kAccept + kEnd},
  };
  for (const auto& c : cases) EXPECT_EQ(fetch::BuildHttpRequest(c.info), c.want) << c.name;
}

}  // namespace
