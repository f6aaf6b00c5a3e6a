#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>

#include "core/errors.h"
#include "fetch/http_client.h"
#include "net/socket.h"
#include "net/socket_test_access.h"
#include "tests/fetch/http_test_support.h"
#include "tests/fixtures/fake_http_server.h"
#include "tests/fixtures/hook_waiter.h"
#include "tests/fixtures/linked_file.h"
#include "tests/fixtures/silent_name_server.h"

namespace {

using namespace fixtures;
using http_test::RunGet;

const std::string kFixedLines =
    "Accept: www/source, text/html, video/mpeg, image/jpeg, image/x-tiff\r\n"
    "Accept: image/x-rgb, image/x-xbm, image/gif, */*, application/postscript\r\n"
    "User-Agent: Skelmer\r\n"
    "From: skelmer@localhost.invalid\r\n";
const std::string kLastLines = "Content-type: application/x-www-form-urlencoded\r\n\r\n";
const std::string kOk = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n";

// `host` as the host line carries it: with the port unless that is 80.
std::string Request(const std::string& path, const std::string& host,
                    const std::string& cookie = "") {
  return "GET " + path + " HTTP/1.0\r\nHost: " + host + "\r\n" + kFixedLines +
         (cookie.empty() ? "" : "Cookie: " + cookie + "\r\n") + kLastLines;
}

std::string HostPort(const FakeHttpServer& s, const std::string& host = "127.0.0.1") {
  return host + ":" + std::to_string(s.Port());
}

std::string Base(const FakeHttpServer& s, const std::string& host = "127.0.0.1") {
  return "http://" + HostPort(s, host);
}

class HttpClientTest : public http_test::InTempDir {};

TEST_F(HttpClientTest, RequestBytes) {
  const std::string long_path = "/" + std::string(299, 'p');
  const struct {
    std::string path, body, want_path;
  } cases[] = {
      {"/dir/f.zip", "f.zip", "/dir/f.zip"},
      {"/get.cgi?id=7 #%41", "get.cgi?id=7 #%41", "/get.cgi?id=7%20#%41"},
      // Bytes a request line cannot carry go out encoded; what is encoded already stays.
      {"/My Files/caf\xC3\xA9.txt?q=a b", "caf\xC3\xA9.txt?q=a b",
       "/My%20Files/caf%C3%A9.txt?q=a%20b"},
      {"/a%20b%zz/100%", "100%", "/a%20b%25zz/100%25"},
      {long_path, "p", long_path.substr(0, 256)},
  };
  for (const auto& c : cases) {
    FakeHttpServer server({{Send(kOk + "x")}});
    fetch::HttpClient client;
    EXPECT_EQ(RunGet(client, Base(server) + c.path, c.body), "success") << c.path;
    auto got = server.Requests();
    ASSERT_EQ(got.size(), 1u) << c.path;
    // The host line names the port, so that servers' own redirects come back to it.
    EXPECT_EQ(got[0], Request(c.want_path, HostPort(server))) << c.path;
    EXPECT_EQ(dir_.Read(c.body), "x") << c.path;
    EXPECT_EQ(client.Host, "127.0.0.1");
  }
}

TEST_F(HttpClientTest, CookieGoesOnlyToTheHostThatSetIt) {
  // 127.0.0.1 sets the cookie on a redirect to localhost, which sends the transfer back.
  FakeHttpServer server({
      {Send("HTTP/1.0 302 Found\r\nSet-Cookie: s=1; path=/\r\n"
            "Location: http://localhost:{PORT}/b\r\n\r\n")},
      {Send("HTTP/1.0 302 Found\r\nLocation: http://127.0.0.1:{PORT}/c\r\n\r\n")},
      {Send(kOk + "done")},
  });
  fetch::HttpClient client;
  EXPECT_EQ(RunGet(client, Base(server) + "/a", "f"), "success");
  EXPECT_EQ(RunGet(client, Base(server) + "/later", "g"), "success");
  EXPECT_EQ(RunGet(client, Base(server, "localhost") + "/other", "h"), "success");
  auto got = server.Requests();
  ASSERT_EQ(got.size(), 5u);
  const std::string here = HostPort(server), there = HostPort(server, "localhost");
  EXPECT_EQ(got[0], Request("/a", here));
  EXPECT_EQ(got[1], Request("/b", there));
  EXPECT_EQ(got[2], Request("/c", here, "s=1; path=/"));
  EXPECT_EQ(got[3], Request("/later", here, "s=1; path=/"));
  EXPECT_EQ(got[4], Request("/other", there));
}

TEST_F(HttpClientTest, Outcomes) {
  const std::string redirect = "HTTP/1.0 302 Found\r\nLocation: ";
  const struct {
    const char* name;
    std::vector<std::vector<HttpAction>> script;
    std::string path, body;
    std::string want;       // as RunGet tells it
    std::string want_file;  // "-": no file
    std::vector<std::string> want_request_lines;
  } cases[] = {
      {"200", {{Send(kOk + "hello")}}, "/f", "f", "success", "hello", {"GET /f HTTP/1.0"}},
      {"empty reply", {{Close()}}, "/f", "f", "failure", "", {"GET /f HTTP/1.0"}},
      {"no status number", {{Send("HTTP/1.0 OK\r\n\r\nb")}}, "/f", "f", "failure", "b", {}},
      {"no status line", {{Send("<html>page</html>")}}, "/f", "f", "failure", "", {}},
      {"status line alone", {{Send("HTTP/1.0 200 OK")}}, "/f", "f", "success", "", {}},
      {"302 elsewhere",
       {{Send(redirect + "http://localhost:{PORT}/there\r\n\r\nfirst")}, {Send(kOk + "second")}},
       "/f",
       "f",
       "success",
       "second",
       {"GET /f HTTP/1.0", "GET /there HTTP/1.0\r\nHost: localhost:"}},
      {"302 /a/b keeps host and port",
       {{Send(redirect + "/a/b\r\n\r\n")}, {Send(kOk + "ab")}},
       "/f",
       "f",
       "success",
       "ab",
       {"GET /f HTTP/1.0", "GET /a/b HTTP/1.0\r\nHost: 127.0.0.1:"}},
      {"303 and 307 are followed",
       {{Send("HTTP/1.0 303 See Other\r\nLocation: /x\r\n\r\n")},
        {Send("HTTP/1.0 307 Temporary\r\nLocation: /y\r\n\r\n")},
        {Send(kOk + "y")}},
       "/f",
       "f",
       "success",
       "y",
       {"GET /f ", "GET /x ", "GET /y "}},
      {"301 to https",
       {{Send("HTTP/1.0 301 Moved\r\nLocation: https://127.0.0.1/s\r\n\r\nmoved")}},
       "/f",
       "f",
       "error:HTTP Secure Socket is not supported",
       "moved",
       {"GET /f "}},
      {"302 without Location",
       {{Send("HTTP/1.0 302 Found\r\n\r\nnowhere")}},
       "/f",
       "f",
       "failure",
       "nowhere",
       {"GET /f "}},
      {"299", {{Send("HTTP/1.0 299 Odd\r\n\r\n")}}, "/f", "f", "failure", "", {"GET /f "}},
      {"304", {{Send("HTTP/1.0 304 Same\r\nLocation: /x\r\n\r\n")}}, "/f", "f", "failure", "", {}},
      {"404 page kept",
       {{Send("HTTP/1.0 404 Not Found\r\n\r\n<p>gone</p>")}},
       "/f",
       "f",
       "failure",
       "<p>gone</p>",
       {"GET /f "}},
      {"reset mid-body",
       {{Send(kOk + "part"), Reset()}},
       "/f",
       "f",
       "error:10054:Connection reset by peer",
       "",  // not compared: a reset may drop what was still in flight
       {"GET /f "}},
      {"close mid-body",
       {{Send("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\npartial"), Close()}},
       "/f",
       "f",
       "failure",
       "partial",
       {"GET /f "}},
      {"404 cut short",
       {{Send("HTTP/1.0 404 Not Found\r\ncontent-length:  9 \r\n\r\n<p>"), Close()}},
       "/f",
       "f",
       "failure",
       "<p>",
       {}},
      {"announced length arrives",
       {{Send("HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello")}},
       "/f",
       "f",
       "success",
       "hello",
       {}},
      {"204 has no body whatever its length",
       {{Send("HTTP/1.0 204 No Content\r\nContent-Length: 5\r\n\r\n")}},
       "/f",
       "f",
       "success",
       "",
       {}},
      {"redirect reply cut short is still followed",
       {{Send("HTTP/1.0 302 Found\r\nLocation: /x\r\nContent-Length: 50\r\n\r\nmov")},
        {Send(kOk + "x")}},
       "/f",
       "f",
       "success",
       "x",
       {"GET /f ", "GET /x "}},
      {"redirect loop", {{Send(redirect + "/loop\r\n\r\nl")}}, "/f", "f", "failure", "l", {}},
      {"header line too long",
       {{Send("HTTP/1.0 200 OK\r\nX: " + std::string(65536 - 3, 'h') + "\r\n\r\nb")}},
       "/f",
       "f",
       "error:Header line too long",
       "-",
       {"GET /f "}},
      {"URL ends in /", {{Send(kOk + "b")}}, "/", "", "error:Cannot create file ", "-", {"GET / "}},
      {"dots", {{Send(kOk)}}, "/..", "..", "error:Cannot create file ..", "-", {"GET /.. "}},
      {"dot", {{Send(kOk)}}, "/.", ".", "error:Cannot create file .", "-", {}},
      {"backslash", {{Send(kOk)}}, "/a\\b", "a\\b", "error:Cannot create file a\\b", "-", {}},
      {"colon", {{Send(kOk)}}, "/a:b", "a:b", "error:Cannot create file a:b", "-", {}},
  };
  for (const auto& c : cases) {
    FakeHttpServer server(c.script);
    fetch::HttpClient client;
    EXPECT_EQ(RunGet(client, Base(server) + c.path, c.body), c.want) << c.name;
    if (c.want_file == "-") {
      EXPECT_TRUE(std::filesystem::is_empty(dir_.Path())) << c.name;
    } else if (c.name != std::string("reset mid-body")) {
      EXPECT_EQ(dir_.Read(c.body), c.want_file) << c.name;
    }
    auto got = server.Requests();
    ASSERT_GE(got.size(), c.want_request_lines.size()) << c.name;
    for (size_t i = 0; i < c.want_request_lines.size(); ++i)
      EXPECT_EQ(got[i].substr(0, c.want_request_lines[i].size()), c.want_request_lines[i])
          << c.name << " request " << i;
    if (c.name == std::string("redirect loop")) {
      EXPECT_EQ(got.size(), 21u);
    }
    std::error_code ec;
    std::filesystem::remove(dir_.Path() / "f", ec);
  }
}

TEST_F(HttpClientTest, AnnouncedLengthEndsTheBody) {
  const struct {
    const char* name;
    std::vector<HttpAction> script;
    std::string want, want_file;
  } cases[] = {
      {"the server keeps the connection after the body",
       {Send("HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello"), StaySilent()},
       "success",
       "hello"},
      {"in pieces, then kept",
       {Send("HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhe"), Drip("llo", 20), StaySilent()},
       "success",
       "hello"},
      {"an empty body, then kept",
       {Send("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n"), StaySilent()},
       "success",
       ""},
      {"a 404 page, then kept",
       {Send("HTTP/1.0 404 Not Found\r\nContent-Length: 4\r\n\r\ngone"), StaySilent()},
       "failure",
       "gone"},
      {"more than announced is not read",
       {Send("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nhello")},
       "success",
       "he"},
      {"more than announced, in a later piece",
       {Send("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\n"), Drip("hello", 20, 5), StaySilent()},
       "success",
       "he"},
  };
  for (const auto& c : cases) {
    FakeHttpServer server({c.script});
    fetch::HttpClient client;
    client.ReadTimeout = std::chrono::seconds(5);  // only when the body's end is missed
    std::filesystem::remove(dir_.Path() / "f");    // a failure would leave the last case's file
    EXPECT_EQ(RunGet(client, Base(server) + "/f", "f"), c.want) << c.name;
    EXPECT_EQ(dir_.Read("f"), c.want_file) << c.name;
  }
}

TEST_F(HttpClientTest, EveryWaitEndsWithTheRightOutcome) {
  const std::string k200 = "HTTP/1.0 200 OK\r\n";
  const std::string kHints = "HTTP/1.1 103 Early Hints\r\nLink: </s.css>; rel=preload\r\n\r\n";
  std::string slow_lines, slow_hints;
  for (int i = 0; i < 100; ++i) slow_lines += "X-Slow: " + std::to_string(i) + "\r\n";
  for (int i = 0; i < 100; ++i) slow_hints += kHints;
  const std::string invalid_length = "The server sent an invalid Content-Length";
  const std::string late = "The reply header did not end within 400 ms";
  const std::string interim =
      "The server closed the connection after an interim reply, before the final one";
  const struct {
    const char* name;
    std::vector<HttpAction> script;
    std::string want, want_cause, want_file;  // "-": no file
  } cases[] = {
      {"two different lengths",
       {Send(k200 + "Content-Length: 5\r\nContent-Length: 6\r\n\r\nhello"), StaySilent()},
       "failure",
       invalid_length,
       "-"},
      {"two lengths in one line",
       {Send(k200 + "Content-Length: 5, 6\r\n\r\nhello"), StaySilent()},
       "failure",
       invalid_length,
       "-"},
      {"negative length",
       {Send(k200 + "Content-Length: -5\r\n\r\nhello")},
       "failure",
       invalid_length,
       "-"},
      {"length of 23 digits",
       {Send(k200 + "Content-Length: 12345678901234567890123\r\n\r\nhello")},
       "failure",
       invalid_length,
       "-"},
      {"unreadable length",
       {Send(k200 + "Content-Length: 5x\r\n\r\nhello")},
       "failure",
       invalid_length,
       "-"},
      {"the same length twice ends the body",
       {Send(k200 + "Content-Length: 5\r\ncontent-length: 5, 5\r\n\r\nhello"), StaySilent()},
       "success",
       "",
       "hello"},
      {"chunked",
       {Send(k200 + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n")},
       "failure",
       "The server sent the body with Transfer-Encoding: chunked, which this client does not read",
       "-"},
      {"204 on a connection kept open",
       {Send("HTTP/1.1 204 No Content\r\n\r\n"), StaySilent()},
       "success",
       "",
       ""},
      {"304 on a connection kept open",
       {Send("HTTP/1.1 304 Same\r\n\r\n"), StaySilent()},
       "failure",
       "",
       ""},
      {"close inside an interim reply",
       {Send("HTTP/1.1 100 Continue\r\n"), Close()},
       "failure",
       interim,
       ""},
      {"close right after an interim reply", {Send(kHints), Close()}, "failure", interim, ""},
      {"cut body",
       {Send(k200 + "Content-Length: 1000\r\n\r\n" + std::string(50, 'b')), Close()},
       "failure",
       "The body ended after 50 of 1000 bytes",
       std::string(50, 'b')},
      {"header lines trickle",
       {Drip(k200 + slow_lines + "\r\nbody", 20, 11)},
       "failure",
       late,
       "-"},
      {"interim replies trickle",
       {Drip(slow_hints + k200 + "\r\nbody", 20, kHints.size())},
       "failure",
       late,
       "-"},
  };
  for (const auto& c : cases) {
    FakeHttpServer server({c.script});
    fetch::HttpClient client;
    client.ReadTimeout = std::chrono::seconds(5);  // none of these may wait for it
    client.HeaderTimeout = std::chrono::milliseconds(400);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunGet(client, Base(server) + "/f", "f"), c.want) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << c.name;
    EXPECT_EQ(client.FailureCause, c.want_cause) << c.name;
    if (c.want_file == "-") {
      EXPECT_FALSE(dir_.Exists("f")) << c.name;
    } else {
      EXPECT_EQ(dir_.Read("f"), c.want_file) << c.name;
    }
    std::error_code ec;
    std::filesystem::remove(dir_.Path() / "f", ec);
  }
}

TEST_F(HttpClientTest, InterimRepliesAreDroppedBeforeTheFinalOne) {
  const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
  const std::string kHints = "HTTP/1.1 103 Early Hints\r\nLink: </s.css>; rel=preload\r\n\r\n";
  std::string endless;
  while (endless.size() <= fetch::kMaxHeader) endless += kContinue;
  const struct {
    const char* name;
    std::vector<std::vector<HttpAction>> script;
    std::string want, want_file;  // "-": no file
    size_t want_requests = 1;
  } cases[] = {
      {"100, then 404",
       {{Send(kContinue + "HTTP/1.1 404 Not Found\r\n\r\n<p>gone</p>")}},
       "failure",
       "<p>gone</p>"},
      {"103, then 200",
       {{Send(kHints + "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nbody")}},
       "success",
       "body"},
      {"100 and 103 in pieces, then 200",
       {{Drip(kContinue + kHints + kOk + "body", 1, 7)}},
       "success",
       "body"},
      {"the final reply's Location decides",
       {{Send(kHints + "HTTP/1.1 302 Found\r\nLocation: /next\r\n\r\n")},
        {Send(kContinue + kOk + "next")}},
       "success",
       "next",
       2},
      {"the interim reply's Location does not",
       {{Send("HTTP/1.1 103 Early Hints\r\nLocation: /elsewhere\r\n\r\n" + kOk + "here")}},
       "success",
       "here"},
      {"a close after interim replies only", {{Send(kContinue + kHints), Close()}}, "failure", ""},
      {"101 is a failure, and nothing after it is the file",
       {{Send("HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\n\r\nnot http"), StaySilent()}},
       "failure",
       ""},
      {"interim replies for ever",
       {{Send(endless), StaySilent()}},
       "error:Header line too long",
       "-"},
  };
  for (const auto& c : cases) {
    FakeHttpServer server(c.script);
    fetch::HttpClient client;
    client.ReadTimeout = std::chrono::seconds(5);
    EXPECT_EQ(RunGet(client, Base(server) + "/f", "f"), c.want) << c.name;
    if (c.want_file == "-") {
      EXPECT_FALSE(dir_.Exists("f")) << c.name;
    } else {
      EXPECT_EQ(dir_.Read("f"), c.want_file) << c.name;
    }
    EXPECT_EQ(server.Requests().size(), c.want_requests) << c.name;
    std::error_code ec;
    std::filesystem::remove(dir_.Path() / "f", ec);
  }
}

TEST_F(HttpClientTest, RedirectTargets) {
  // Answers to GET /d/e/f.bin on a port of its own: a Location is resolved against that URL as
  // a browser does. A listener on port 80 stands for another server on the same host: it must
  // see nothing (the row is skipped where port 80 cannot be bound).
  std::unique_ptr<FakeHttpServer> port80;
  try {
    port80 = std::make_unique<FakeHttpServer>(
        std::vector<std::vector<HttpAction>>{{Send(kOk + "eighty")}}, 80);
  } catch (const std::exception&) {
    std::cerr << "port 80 is taken or not ours to bind: its listener is left out\n";
  }
  const std::string same = "HTTP/1.0\r\nHost: 127.0.0.1:{PORT}\r\n";
  const struct {
    std::string location;
    std::string want;         // as RunGet tells it
    std::string want_second;  // start of the second request, "{PORT}" for the port; "": none
  } cases[] = {
      {"1M.bin", "success", "GET /d/e/1M.bin " + same},
      {"sub/s.bin", "success", "GET /d/e/sub/s.bin " + same},
      {"/r?at=12:30", "success", "GET /r?at=12:30 " + same},
      {"./x.bin", "success", "GET /d/e/x.bin " + same},
      {"../x.bin", "success", "GET /d/x.bin " + same},
      {"../../../x.bin", "success", "GET /x.bin " + same},
      {".././e/./y:1?a=../b", "success", "GET /d/e/y:1?a=../b " + same},
      {"?page=2", "success", "GET /d/e/f.bin?page=2 " + same},
      {"127.0.0.1/w", "success", "GET /d/e/127.0.0.1/w " + same},
      {"//localhost:{PORT}/p", "success", "GET /p HTTP/1.0\r\nHost: localhost:{PORT}\r\n"},
      {"//name.invalid/x", "invalid-host,error:Null Remote Address", ""},
      {"http://localhost:{PORT}/z", "success", "GET /z HTTP/1.0\r\nHost: localhost:{PORT}\r\n"},
      // RFC 9112 section 3.2: a fragment never goes on the wire.
      {"../b/x.bin#part2", "success", "GET /d/b/x.bin " + same},
      {"/a/y.bin?q=1#part2", "success", "GET /a/y.bin?q=1 " + same},
      {"http://localhost:{PORT}/z#top", "success", "GET /z HTTP/1.0\r\nHost: localhost:{PORT}\r\n"},
  };
  for (const auto& c : cases) {
    FakeHttpServer server({{Send("HTTP/1.0 302 Found\r\nLocation: " + c.location + "\r\n\r\n")},
                           {Send(kOk + "there")}});
    const auto with_port = [&](std::string text) {
      for (size_t at; (at = text.find("{PORT}")) != std::string::npos;)
        text.replace(at, 6, std::to_string(server.Port()));
      return text;
    };
    fetch::HttpClient client;
    EXPECT_EQ(RunGet(client, Base(server) + "/d/e/f.bin", "f.bin"), c.want) << c.location;
    auto got = server.Requests();
    ASSERT_EQ(got.size(), c.want_second.empty() ? 1u : 2u) << c.location;
    if (c.want_second.empty()) continue;
    const std::string want = with_port(c.want_second);
    EXPECT_EQ(got[1].substr(0, want.size()), want) << c.location;
    EXPECT_EQ(dir_.Read("f.bin"), "there") << c.location;
  }
  if (port80) {
    EXPECT_EQ(port80->Requests().size(), 0u);
  }
}

TEST_F(HttpClientTest, NoControlByteGoesOutInsideALine) {
  const std::string found = "HTTP/1.0 302 Found\r\n";
  const struct {
    const char* name;
    std::string path;
    std::string reply;
    std::string want;
    size_t want_requests;
  } cases[] = {
      {"CR in Location", "/f", found + "Location: /ok\rInjected: evil\r\n\r\n", "failure", 1},
      {"NUL in Location", "/f", found + "Location: /ok" + std::string(1, '\0') + "zero\r\n\r\n",
       "failure", 1},
      {"0x01 in Location", "/f", found + "Location: /a\x01\r\n\r\n", "failure", 1},
      {"DEL in Location", "/f", found + "Location: /a\x7F\r\n\r\n", "failure", 1},
      {"tab in Location is sent encoded", "/f", found + "Location: /a\tb\r\n\r\n", "success", 2},
      {"control byte in the queue's URL", "/a\x1B.b", kOk, "failure", 0},
  };
  for (const auto& c : cases) {
    FakeHttpServer server({{Send(c.reply)}, {Send(kOk + "ok")}});
    fetch::HttpClient client;
    EXPECT_EQ(RunGet(client, Base(server) + c.path, "f"), c.want) << c.name;
    auto got = server.Requests();
    EXPECT_EQ(got.size(), c.want_requests) << c.name;
    const std::string tab_line = "GET /a%09b HTTP/1.0\r\n";
    if (got.size() == 2) {
      EXPECT_EQ(got[1].substr(0, tab_line.size()), tab_line) << c.name;
    }
  }

  // A cookie holding a control byte is not kept; the one kept before stays.
  FakeHttpServer server({
      {Send(found + "Set-Cookie: s=1\r\nLocation: /b\r\n\r\n")},
      {Send(found + "Set-Cookie: a=b\rInjected-Header: evil\r\nLocation: /c\r\n\r\n")},
      {Send(kOk + "done")},
  });
  fetch::HttpClient client;
  EXPECT_EQ(RunGet(client, Base(server) + "/a", "f"), "success");
  EXPECT_EQ(RunGet(client, Base(server) + "/later", "f"), "success");
  auto got = server.Requests();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[2], Request("/c", HostPort(server), "s=1"));
  EXPECT_EQ(got[3], Request("/later", HostPort(server), "s=1"));
}

TEST_F(HttpClientTest, SilentServerTimesOutWhilePumping) {
  int pumps = 0;
  fixtures::HookWaiter waiter([&] { ++pumps; });
  FakeHttpServer server({{StaySilent()}});
  fetch::HttpClient client(waiter);
  client.ReadTimeout = net::Millis(300);
  EXPECT_EQ(RunGet(client, Base(server) + "/f", "f"), "error:10060:Connection timed out");
  EXPECT_GT(pumps, 10);

  FakeHttpServer stalls({{Send(kOk + "some"), StaySilent()}});
  EXPECT_EQ(RunGet(client, Base(stalls) + "/f", "f"), "error:10060:Connection timed out");
  EXPECT_EQ(dir_.Read("f"), "some");
}

TEST_F(HttpClientTest, ConnectionAndLookupFailures) {
  net::Socket probe;
  probe.Listen(0, 1);
  const int port = ntohs(net::test_access::LocalAddress(probe).sin_port);
  probe.Close();
  fetch::HttpClient client;
  const std::string refused = "http://127.0.0.1:" + std::to_string(port) + "/f";
  EXPECT_EQ(RunGet(client, refused, "f"), "error:Connection Failed");
  EXPECT_EQ(RunGet(client, "http://127.0.0.1:0/f", "f"), "error:Connection Failed");
  EXPECT_EQ(RunGet(client, "http://user:pw@127.0.0.1/f", "f"),
            "error:'pw@127.0.0.1' is not a valid integer value");
  EXPECT_EQ(RunGet(client, "http://nonexistent.invalid/f", "f"),
            "invalid-host,error:Null Remote Address");
  EXPECT_EQ(RunGet(client, "http://nonexistent.invalid/f", "f", false),
            "invalid-host,error:Null Remote Address");
  EXPECT_FALSE(dir_.Exists("f"));
}

TEST_F(HttpClientTest, RefusesLinksAndSpecialFiles) {
  fixtures::TempDir outside;
  outside.Write("target", "keep");
  std::filesystem::create_symlink(outside / "target", dir_.Path() / "link");
  ASSERT_EQ(mkfifo("fifo", 0644), 0);
  for (const std::string name : {"link", "fifo"}) {
    FakeHttpServer server({{Send(kOk + "evil")}});
    fetch::HttpClient client;
    EXPECT_EQ(RunGet(client, Base(server) + "/" + name, name), "error:Cannot create file " + name);
  }
  EXPECT_EQ(outside.Read("target"), "keep");
}

TEST_F(HttpClientTest, ReplacesAHardLinkedFileWithANewOne) {
  fixtures::LinkedFile linked(dir_, "hard");
  FakeHttpServer server({{Send(kOk + "new")}});
  fetch::HttpClient client;
  EXPECT_EQ(RunGet(client, Base(server) + "/dir/hard", "hard"), "success");
  EXPECT_EQ(dir_.Read("hard"), "new");
  EXPECT_EQ(fixtures::LinkedFile::Mode(dir_ / "hard"), fixtures::LinkedFile::kNewFileMode);
  EXPECT_TRUE(linked.OutsideUnchanged());
}

TEST_F(HttpClientTest, AbortInsideAWaitEndsTheTransferAsAReset) {
  fixtures::HookWaiter waiter;
  fetch::HttpClient client(waiter);
  client.ReadTimeout = std::chrono::seconds(20);  // only when Abort fails
  FakeHttpServer ok({{Send(kOk + "x")}});
  client.Abort();  // while idle: no effect on the next transfer
  EXPECT_EQ(RunGet(client, Base(ok) + "/x", "x"), "success");

  FakeHttpServer stalls({{Send(kOk + "partial"), StaySilent()}});
  bool received = false;
  client.OnProgress = [&](const std::string&, uint64_t, uint64_t) { received = true; };
  waiter.SetHook([&] {
    if (received) client.Abort();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RunGet(client, Base(stalls) + "/f", "f"),
            "error:10053:Software caused connection abort");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(dir_.Read("f"), "partial");
}

TEST_F(HttpClientTest, AbortEndsAHangingLookupAtOnce) {
  const fixtures::ChildOutcome out = fixtures::RunWithSilentNameServer([] {
    fixtures::HookWaiter waiter;
    fetch::HttpClient client(waiter);
    const auto start = std::chrono::steady_clock::now();
    waiter.SetHook([&] {
      if (std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(200))
        client.Abort();
    });
    std::string log = RunGet(client, "http://" + std::string(fixtures::kHangingName) + "/f", "f");
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(5)) log += "(slow)";
    if (!std::filesystem::is_empty(".")) log += "(a file was made)";
    return log;
  });
  if (!out.skipped.empty()) GTEST_SKIP() << "no hanging lookup here: " << out.skipped;
  EXPECT_EQ(out.output, "error:10053:Software caused connection abort");
}

TEST_F(HttpClientTest, FileSizeLimitIsAWriteError) {
  // Small bodies are written from the read buffer, larger ones through the pipe.
  for (size_t size : {size_t{5000}, size_t{300000}}) {
    FakeHttpServer server({{Send(kOk + std::string(size, 'x'))}});
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    fetch::HttpClient client;
    const std::string result = RunGet(client, Base(server) + "/f", "f");
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(result, "error:Stream write error") << size;
  }
}

TEST_F(HttpClientTest, GetIsNotReentered) {
  FakeHttpServer server({{Send(kOk + "a")}});
  fetch::HttpClient client;
  bool refused = false;
  client.OnSuccess = [&] {
    try {
      client.Get(Base(server) + "/g");
    } catch (const core::Error&) {
      refused = client.Busy();
    }
  };
  client.Body = "f";
  client.Get(Base(server) + "/f");
  EXPECT_TRUE(refused);
  EXPECT_FALSE(client.Busy());
  EXPECT_EQ(server.Requests().size(), 1u);
}

}  // namespace
