// The FTP client as the queue drives it: URL split, handlers, completions and their QUIT.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fetch/ftp_client.h"
#include "fetch/http_client.h"
#include "queue/scheduler.h"
#include "queue/text_list.h"
#include "tests/fetch/ftp_test_support.h"
#include "tests/fixtures/fake_ftp_server.h"
#include "tests/fixtures/string_text_list.h"

namespace {

using fixtures::FakeFtpScript;
using fixtures::FakeFtpServer;
using Lines = std::vector<std::string>;

// Writes each PORT line for the loopback address as "PORT *": its port differs from run to run.
Lines Normalized(Lines lines) {
  for (std::string& line : lines)
    if (line.rfind("PORT 127,0,0,1,", 0) == 0) line = "PORT *";
  return lines;
}

struct Queue {
  explicit Queue(uint16_t port, std::string urls) : current(std::move(urls)) {
    ftp.Port = port;
    ftp.TimeOut = std::chrono::milliseconds(1000);
  }
  // One tick; returns the text of the error that left it, if any.
  std::string Tick() {
    try {
      scheduler.Timer1Timer();
    } catch (const std::exception& e) {
      return e.what();
    }
    return {};
  }
  fixtures::StringTextList current, done, errors;
  fetch::HttpClient http;
  fetch::FtpClient ftp;
  queue::Scheduler scheduler{current, done, errors, http, ftp};
};

TEST(FtpThroughScheduler, TwoUrlsInARowEachWithItsOwnConnectionAndLogin) {
  ftptest::InTempDir dir;
  FakeFtpScript script;
  script.data = "payload";
  FakeFtpServer server(script);
  Queue q(server.Port(), "ftp://bob:pw@127.0.0.1/pub/a.txt\nftp://127.0.0.1/b.txt\n");

  EXPECT_EQ(q.Tick(), "");
  EXPECT_FALSE(q.scheduler.Downloading());
  EXPECT_EQ(q.Tick(), "");
  EXPECT_EQ(q.done.Text(), "ftp://bob:pw@127.0.0.1/pub/a.txt\nftp://127.0.0.1/b.txt\n");
  EXPECT_EQ(q.errors.Text(), "");
  EXPECT_EQ(q.current.Count(), 0);
  EXPECT_EQ(dir.Read("a.txt"), "payload");
  EXPECT_EQ(dir.Read("b.txt"), "payload");
  std::vector<Lines> sessions = server.Sessions();
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_EQ(Normalized(sessions[0]),
            (Lines{"USER bob", "PASS pw", "TYPE I", "PORT *", "RETR pub/a.txt", "QUIT"}));
  // The earlier login is not reused: anonymous, with an empty password.
  EXPECT_EQ(Normalized(sessions[1]),
            (Lines{"USER anonymous", "PASS ", "TYPE I", "PORT *", "RETR b.txt", "QUIT"}));
}

TEST(FtpThroughScheduler, OutcomesAsListLines) {
  struct Row {
    std::string name;
    std::string url;
    FakeFtpScript script;
    Lines commands;
    std::string errors_line;  // the reason after the URL and a blank
    std::string box;          // the error that leaves the tick
  };
  auto script = [](auto change) {
    FakeFtpScript s;
    s.data = "bytes";
    change(s);
    return s;
  };
  const std::vector<Row> rows = {
      {"user without password", "ftp://user@127.0.0.1/f", script([](FakeFtpScript&) {}),
       Lines{"QUIT"}, "Authentication failed", ""},
      {"greeting 421", "ftp://127.0.0.1/f",
       script([](FakeFtpScript& s) { s.greeting = "421 busy\r\n"; }), Lines{"QUIT"},
       "The connection to the FTP server failed.", "421 busy\r\n"},
      {"RETR refused", "ftp://127.0.0.1/f",
       script([](FakeFtpScript& s) { s.replies["RETR"] = "550 nope\r\n"; }),
       Lines{"USER anonymous", "PASS ", "TYPE I", "PORT *", "RETR f", "QUIT"},
       "The FTP Component was unable to download this file.", ""},
      {"data connection reset", "ftp://127.0.0.1/f",
       script([](FakeFtpScript& s) { s.reset_data = true; }),
       Lines{"USER anonymous", "PASS ", "TYPE I", "PORT *", "RETR f", "QUIT"},
       "The FTP Component reported an error. (10054) Connection reset by peer", ""},
      {"data short of the announced size", "ftp://127.0.0.1/f", script([](FakeFtpScript& s) {
         s.replies["RETR"] = "150 Opening BINARY mode data connection for f (1000 bytes).\r\n";
         s.data = std::string(50, 'd');
       }),
       Lines{"USER anonymous", "PASS ", "TYPE I", "PORT *", "RETR f", "QUIT"},
       "The data ended after 50 of 1000 bytes", ""},
      {"data of the announced size", "ftp://127.0.0.1/f", script([](FakeFtpScript& s) {
         s.replies["RETR"] = "150 Opening BINARY mode data connection for f (50 bytes).\r\n";
         s.data = std::string(50, 'd');
       }),
       Lines{"USER anonymous", "PASS ", "TYPE I", "PORT *", "RETR f", "QUIT"}, "", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ftptest::InTempDir dir;
    FakeFtpServer server(r.script);
    Queue q(server.Port(), r.url + "\n");
    EXPECT_EQ(q.Tick(), r.box);
    EXPECT_FALSE(q.scheduler.Downloading());
    EXPECT_EQ(q.done.Text(), r.errors_line.empty() ? r.url + "\n" : "");
    EXPECT_EQ(q.errors.Text(), r.errors_line.empty() ? "" : r.url + " " + r.errors_line + "\n");
    EXPECT_EQ(Normalized(server.Commands()), r.commands);
  }
}

// The bytes an FTP URL's parts name go out decoded (RFC 1738), the path relative to the login
// folder unless "%2F" makes it absolute; the local name keeps the URL's own text. A port after
// the host is the port connected to.
TEST(FtpThroughScheduler, WireBytesOfThePathAndTheLogin) {
  const struct {
    std::string url;  // "{PORT}" for the server's port
    Lines commands;
    std::string file;
  } rows[] = {
      {"ftp://b%40x:p%3Aw%25@127.0.0.1/My%20Files/caf%C3%A9.txt",
       {"USER b@x", "PASS p:w%", "TYPE I", "PORT *", "RETR My Files/caf\xC3\xA9.txt", "QUIT"},
       "caf%C3%A9.txt"},
      {"ftp://127.0.0.1/%2Fsrv/ftp/f.bin",
       {"USER anonymous", "PASS ", "TYPE I", "PORT *", "RETR /srv/ftp/f.bin", "QUIT"},
       "f.bin"},
      {"ftp://127.0.0.1:{PORT}/a b/100%",
       {"USER anonymous", "PASS ", "TYPE I", "PORT *", "RETR a b/100%", "QUIT"},
       "100%"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.url);
    ftptest::InTempDir dir;
    FakeFtpScript script;
    script.data = "bytes";
    FakeFtpServer server(script);
    std::string url = r.url;
    const bool own_port = url.find("{PORT}") != std::string::npos;
    if (own_port) url.replace(url.find("{PORT}"), 6, std::to_string(server.Port()));
    // Port 1 is closed: only the URL's own port can reach the server.
    Queue q(own_port ? 1 : server.Port(), url + "\n");
    EXPECT_EQ(q.Tick(), "");
    EXPECT_EQ(q.done.Text(), url + "\n");
    EXPECT_EQ(q.errors.Text(), "");
    EXPECT_EQ(Normalized(server.Commands()), r.commands);
    EXPECT_EQ(dir.Read(r.file), "bytes");
  }

  // A port that is no number fails the connection, with the error in the box.
  Queue q(1, "ftp://127.0.0.1:2x/f\n");
  EXPECT_EQ(q.Tick(), "'2x' is not a valid integer value");
  EXPECT_EQ(q.errors.Text(), "ftp://127.0.0.1:2x/f The connection to the FTP server failed.\n");
  EXPECT_FALSE(q.scheduler.Downloading());
}

// A control byte in the path, the user or the password would go out inside a command, and the
// path's last segment names the file: such a URL is refused before any connection, with the
// FTP failure, and no file is made. A tab is no control byte here, as for HTTP.
TEST(FtpThroughScheduler, ControlBytesInTheUrlAreRefusedBeforeConnecting) {
  const std::string kFailure = "The FTP Component was unable to download this file.";
  const struct {
    const char* name;
    std::string url;
    std::string errors_reason;  // "": done
    Lines commands;
    std::string file;  // the file made, "": none
  } rows[] = {
      {"terminal escape in the path",
       "ftp://127.0.0.1/pub/a\x01"
       "b\x1b[31mc",
       kFailure,
       {},
       ""},
      {"DEL in the path", "ftp://127.0.0.1/a\x7f", kFailure, {}, ""},
      {"escape in the user",
       "ftp://us\x1b"
       "er:pw@127.0.0.1/f",
       kFailure,
       {},
       ""},
      {"unit separator in the password", "ftp://user:p\x1fw@127.0.0.1/f", kFailure, {}, ""},
      {"decoded CR LF in the path", "ftp://127.0.0.1/f%0D%0ADELE%20g", kFailure, {}, ""},
      {"decoded NUL in the password", "ftp://user:p%00w@127.0.0.1/f", kFailure, {}, ""},
      {"tab in the path goes out", "ftp://127.0.0.1/a\tb", "",
       Lines{"USER anonymous", "PASS ", "TYPE I", "PORT *", "RETR a\tb", "QUIT"}, "a\tb"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ftptest::InTempDir dir;
    FakeFtpScript script;
    script.data = "bytes";
    FakeFtpServer server(script);
    fixtures::StringTextList current(""), done, errors;
    current.AppendLines({r.url});
    fetch::HttpClient http;
    fetch::FtpClient ftp;
    ftp.Port = server.Port();
    ftp.TimeOut = std::chrono::milliseconds(1000);
    queue::Scheduler scheduler{current, done, errors, http, ftp};
    EXPECT_NO_THROW(scheduler.Timer1Timer());
    EXPECT_FALSE(scheduler.Downloading());
    EXPECT_EQ(done.Text(), r.errors_reason.empty() ? r.url + "\n" : "");
    EXPECT_EQ(errors.Text(), r.errors_reason.empty() ? "" : r.url + " " + r.errors_reason + "\n");
    EXPECT_EQ(Normalized(server.Commands()), r.commands);
    if (r.file.empty()) {
      EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
    } else {
      EXPECT_EQ(dir.Read(r.file), "bytes");
    }
  }
}

}  // namespace
