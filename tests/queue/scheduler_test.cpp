#include "queue/scheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "queue/list_text.h"
#include "tests/fixtures/fake_clients.h"
#include "tests/fixtures/head_edits.h"
#include "tests/fixtures/string_text_list.h"

namespace {

using fixtures::CallLog;
using fixtures::FakeFtp;
using fixtures::FakeHttp;
using fixtures::Script;
using fixtures::Step;
using fixtures::StringTextList;
using Calls = std::vector<std::string>;

class SchedulerTest : public testing::Test {
 protected:
  SchedulerTest() {
    log.note = [this] { return sched.Downloading() ? std::string(" [downloading]") : ""; };
  }
  void Reset(const std::string& text) {
    current.SetText(text);
    done.SetText("");
    errors.SetText("");
    log.entries.clear();
  }
  // Runs one tick; returns the text of the error it let out, or "" when none.
  std::string Tick() {
    try {
      sched.Timer1Timer();
    } catch (const std::exception& e) {
      return e.what();
    }
    return {};
  }

  CallLog log;
  FakeHttp http{log};
  FakeFtp ftp{log};
  StringTextList current, done, errors;
  queue::Scheduler sched{current, done, errors, http, ftp};
};

TEST_F(SchedulerTest, EntriesWithAnotherSchemeLeaveOnTheTickThatFindsThem) {
  struct Case {
    std::string current;
    std::string errors;
    std::string left;
    Calls calls;
  };
  const Calls closed = {"http.Disconnect"};  // no client is used, the HTTP one closed anyway
  const Case cases[] = {
      {"gopher://h/f\n", "gopher://h/f Invalid Type\n", "", closed},
      {"HTTP://h/f\nnext", "HTTP://h/f Invalid Type\n", "next", closed},
      {"https://h/f", "https://h/f Invalid Type\n", "", closed},
      {"http:/h/f\n", "http:/h/f Invalid Type\n", "", closed},
      {"\nhttp:/h/f\n", " Invalid Type\n", "http:/h/f\n", closed},
      {"\n", " Invalid Type\n", "", closed},
      {"", "", "", {}},
  };
  for (const Case& c : cases) {
    Reset(c.current);
    EXPECT_EQ(Tick(), "") << c.current;
    EXPECT_EQ(errors.Text(), c.errors) << c.current;
    EXPECT_EQ(current.Text(), c.left) << c.current;
    EXPECT_EQ(done.Text(), "") << c.current;
    EXPECT_EQ(log.entries, c.calls) << c.current;
    EXPECT_FALSE(sched.Busy()) << c.current;
  }
}

TEST_F(SchedulerTest, TenInvalidEntriesLeaveOnePerTickInOrder) {
  std::string queued, expected;
  for (int i = 0; i < 10; ++i) {
    queued += "gopher://h/" + std::to_string(i) + "\n";
    expected += "gopher://h/" + std::to_string(i) + " Invalid Type\n";
  }
  Reset(queued);
  for (int tick = 1; tick <= 10; ++tick) {
    Tick();
    EXPECT_EQ(errors.Count(), tick);
    EXPECT_EQ(current.Count(), 10 - tick);
  }
  EXPECT_EQ(errors.Text(), expected);
}

TEST_F(SchedulerTest, UrlWithoutPathFailsWithoutNetwork) {
  struct Case {
    std::string url;
    bool login_given;
    std::string user_id;
    std::string password;
    Calls calls;  // only connections closed, none made
  };
  const Case cases[] = {
      {"http://h",
       false,
       "old-user",
       "old-password",  // the FTP client is left alone
       {"http.Disconnect [downloading]"}},
      // A URL ending in "/" names no file either: nothing is requested.
      {"http://h/dir/", false, "old-user", "old-password", {"http.Disconnect [downloading]"}},
      {"ftp://h", false, "", "", {"ftp.Disconnect [downloading]", "http.Disconnect [downloading]"}},
      {"ftp://bob:pw@h",
       true,
       "bob",
       "pw",
       {"ftp.Disconnect [downloading]", "http.Disconnect [downloading]"}},

      // (the same for FTP)
      {"ftp://bob:pw@h/pub/",
       true,
       "bob",
       "pw",
       {"ftp.Disconnect [downloading]", "http.Disconnect [downloading]"}},
  };
  for (const Case& c : cases) {
    Reset(c.url + "\n");
    ftp.UserID = "old-user";
    ftp.Password = "old-password";
    EXPECT_EQ(Tick(), "") << c.url;
    EXPECT_EQ(errors.Text(), c.url + " No file found in URL\n");
    EXPECT_EQ(current.Text(), "");
    EXPECT_FALSE(sched.Downloading()) << c.url;
    EXPECT_EQ(sched.FtpLoginGiven(), c.login_given) << c.url;
    EXPECT_EQ(ftp.UserID, c.user_id) << c.url;
    EXPECT_EQ(ftp.Password, c.password) << c.url;
    EXPECT_EQ(log.entries, c.calls) << c.url;
  }
}

// One transfer per row, as the client reports it: what the scheduler set and called, in order
// with the events (" [downloading]": while Downloading was set), the record it made and the
// error that left the tick.
TEST_F(SchedulerTest, TransfersAsTheClientsReportThem) {
  struct Row {
    const char* name;
    std::string url;
    Script http_get, ftp_connect, ftp_download;
    Calls calls;
    std::string error;   // left the tick
    std::string reason;  // of the errors line; "" for a done entry
  };
  const std::string d = " [downloading]";
  const Calls http_closed = {"http.Disconnect" + d};
  const Calls both_closed = {"ftp.Disconnect" + d, "http.Disconnect" + d};
  const auto join = [](std::vector<Calls> parts) {
    Calls all;
    for (const Calls& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  const std::vector<Row> rows = {
      {"http success",
       "http://h/d/f.zip",
       {{Step::kSuccess}},
       {},
       {},
       join({{"http.Get http://h/d/f.zip host=h body=f.zip" + d, "http.OnSuccess" + d},
             http_closed}),
       "",
       ""},
      {"http failure, host with a port",
       "http://h:8080/f",
       {{Step::kFailure}},
       {},
       {},
       join({{"http.Get http://h:8080/f host=h:8080 body=f" + d, "http.OnFailure" + d},
             http_closed}),
       "",
       "The HTTP Component was unable to download this file."},
      {"http invalid host, then the second lookup fails",
       "http://nohost/f",
       {{Step::kInvalidHost}, {Step::kThrow, "Null Remote Address"}},
       {},
       {},
       join({{"http.Get http://nohost/f host=nohost body=f" + d, "http.OnInvalidHost" + d},
             http_closed,
             {"Handled", "throw Null Remote Address"}}),
       "Null Remote Address",
       "The HTTP Component reported the host as invalid (DNS error?)"},
      {"http error without an outcome is recorded with its text",
       "http://h/f",
       {{Step::kThrow, "Connection Failed"}},
       {},
       {},
       join(
           {{"http.Get http://h/f host=h body=f" + d, "throw Connection Failed" + d}, http_closed}),
       "Connection Failed",
       "Connection Failed"},
      // A client fault (no event, no error) must not hold the queue.
      {"http returns without an outcome",
       "http://h/f",
       {},
       {},
       {},
       join({{"http.Get http://h/f host=h body=f" + d}, http_closed}),
       "",
       "The transfer ended without an outcome"},
      {"ftp returns without an outcome",
       "ftp://h/f",
       {},
       {},
       {},
       join({{"ftp.Connect host=h user= password=" + d, "ftp.Download f f" + d}, both_closed}),
       "",
       "The transfer ended without an outcome"},
      {"ftp with a login",
       "ftp://bob:pw@h/pub/a.txt",
       {},
       {},
       {{Step::kSuccess}},
       join({{"ftp.Connect host=h user=bob password=pw" + d, "ftp.Download pub/a.txt a.txt" + d,
              "ftp.OnSuccess" + d},
             both_closed}),
       "",
       ""},
      // Right after a URL with a login: nothing of it is reused.
      {"ftp anonymous",
       "ftp://h/p/f.txt",
       {},
       {{Step::kAuthenticationNeeded}},
       {{Step::kSuccess}},
       join({{"ftp.Connect host=h user= password=" + d, "ftp.OnAuthenticationNeeded" + d,
              "Handled" + d, "UserID=anonymous" + d, "ftp.Download p/f.txt f.txt" + d,
              "ftp.OnSuccess" + d},
             both_closed}),
       "",
       ""},
      {"ftp user without a password",
       "ftp://bob@h/f",
       {},
       {{Step::kAuthenticationNeeded}},
       {},
       join({{"ftp.Connect host=h user=bob password=" + d, "ftp.OnAuthenticationNeeded" + d},
             both_closed,
             {"Handled", "UserID=bob", "ftp.Download f f"}}),
       "",
       "Authentication failed"},
      {"ftp connection failed, then its error",
       "ftp://h/f",
       {},
       {{Step::kConnectionFailed}, {Step::kThrow, "421 busy\r\n"}},
       {},
       join({{"ftp.Connect host=h user= password=" + d, "ftp.OnConnectionFailed" + d},
             both_closed,
             {"throw 421 busy\r\n"}}),
       "421 busy\r\n",
       "The connection to the FTP server failed."},
      {"ftp invalid host, then its error",
       "ftp://nohost/f",
       {},
       {{Step::kInvalidHost}, {Step::kThrow, "Null Remote Address"}},
       {},
       join({{"ftp.Connect host=nohost user= password=" + d, "ftp.OnInvalidHost" + d},
             both_closed,
             {"Handled", "throw Null Remote Address"}}),
       "Null Remote Address",
       "The FTP component reported the host as invalid (DNS error?)"},
      {"ftp socket error in the download",
       "ftp://h/f",
       {},
       {},
       {{Step::kError, "Connection reset by peer", 10054}},
       join({{"ftp.Connect host=h user= password=" + d, "ftp.Download f f" + d, "ftp.OnError" + d},
             both_closed}),
       "",
       "The FTP Component reported an error. (10054) Connection reset by peer"},
      {"ftp failure in the download",
       "ftp://h/f",
       {},
       {},
       {{Step::kFailure}},
       join(
           {{"ftp.Connect host=h user= password=" + d, "ftp.Download f f" + d, "ftp.OnFailure" + d},
            both_closed,
            {"Handled"}}),
       "",
       "The FTP Component was unable to download this file."},
      {"ftp error without an outcome is recorded with its text",
       "ftp://h/f",
       {},
       {{Step::kThrow, "Connection closed by server"}},
       {},
       join({{"ftp.Connect host=h user= password=" + d, "throw Connection closed by server" + d},
             both_closed}),
       "Connection closed by server",
       "Connection closed by server"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Reset(r.url + "\nnext\n");
    http.get = r.http_get;
    ftp.connect = r.ftp_connect;
    ftp.download = r.ftp_download;
    EXPECT_EQ(Tick(), r.error);
    EXPECT_EQ(log.entries, r.calls);
    EXPECT_EQ(done.Text(), r.reason.empty() ? r.url + "\n" : "");
    EXPECT_EQ(errors.Text(), r.reason.empty() ? "" : r.url + " " + r.reason + "\n");
    EXPECT_EQ(current.Text(), "next\n");
    EXPECT_FALSE(sched.Busy());
  }
}

TEST_F(SchedulerTest, HttpsEntriesGoToTheHttpClientOnlyWhileItsSwitchIsOn) {
  struct Row {
    bool https;
    std::string url;
    Script http_get;
    Calls calls;
    std::string reason;  // of the errors line; "" for a done entry
  };
  const std::string d = " [downloading]";
  const std::string closed = "http.Disconnect";
  const Row rows[] = {
      {true,
       "https://h/d/f.zip",
       {{Step::kSuccess}},
       {"http.Get https://h/d/f.zip host=h body=f.zip" + d, "http.OnSuccess" + d, closed + d},
       ""},
      {true,
       "https://h:8443/f",
       {{Step::kFailure, "TLS: certificate has expired"}},
       {"http.Get https://h:8443/f host=h:8443 body=f" + d, "http.OnFailure" + d, closed + d},
       "TLS: certificate has expired"},
      {true, "https://h", {}, {closed + d}, "No file found in URL"},
      {true, "HTTPS://h/f", {}, {closed}, "Invalid Type"},
      {false, "https://h/f", {}, {closed}, "Invalid Type"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.url + (r.https ? " with https on" : " with https off"));
    Reset(r.url + "\nnext\n");
    http.Https = r.https;
    http.get = r.http_get;
    EXPECT_EQ(Tick(), "");
    EXPECT_EQ(log.entries, r.calls);
    EXPECT_EQ(done.Text(), r.reason.empty() ? r.url + "\n" : "");
    EXPECT_EQ(errors.Text(), r.reason.empty() ? "" : r.url + " " + r.reason + "\n");
    EXPECT_EQ(current.Text(), "next\n");
  }
}

TEST_F(SchedulerTest, TicksInsideAClientsWaitStartNothing) {
  Reset("http://h/a\nhttp://h/b\n");
  // The client waits before its outcome and after it, when Downloading is clear already.
  http.get = {{Step::kWait}, {Step::kSuccess}, {Step::kWait}};
  int nested = 0;
  log.wait = [&] {
    ++nested;
    EXPECT_EQ(Tick(), "");
    EXPECT_TRUE(sched.Busy());
  };
  EXPECT_EQ(Tick(), "");
  EXPECT_EQ(nested, 2);
  EXPECT_EQ(log.entries.front(), "http.Get http://h/a host=h body=a [downloading]");
  EXPECT_EQ(log.entries.size(), 3u);  // Get, OnSuccess, Disconnect: no second Get
  EXPECT_EQ(done.Text(), "http://h/a\n");
  EXPECT_EQ(current.Text(), "http://h/b\n");
  EXPECT_FALSE(sched.Busy());

  log.wait = nullptr;
  EXPECT_EQ(Tick(), "");  // the next tick starts the next entry
  EXPECT_EQ(done.Text(), "http://h/a\nhttp://h/b\n");
}

TEST_F(SchedulerTest, CompletionRecordsTheStartedEntryAndRemovesOnlyItsLine) {
  for (const fixtures::HeadEdit& c : fixtures::kHeadEdits) {
    Reset("http://h/a.txt\nsecond\nthird\n");
    http.get = {{Step::kWait}, {Step::kSuccess}};
    bool edited = false;
    log.wait = [&] {
      c.edit(current);
      edited = true;
    };
    EXPECT_EQ(Tick(), "") << c.name;
    EXPECT_TRUE(edited) << c.name;
    EXPECT_EQ(done.Text(), "http://h/a.txt\n") << c.name;
    EXPECT_EQ(current.Text(), c.left) << c.name;
    EXPECT_FALSE(sched.Busy()) << c.name;
  }
}

TEST_F(SchedulerTest, TheHeadWaitsWhileTheOperatorEditsIt) {
  Reset("gopher://h/typ");
  current.SetHeadInEdit(true);
  EXPECT_EQ(Tick(), "");
  EXPECT_EQ(Tick(), "");
  EXPECT_EQ(log.entries, Calls{});
  EXPECT_EQ(current.Text(), "gopher://h/typ");
  current.SetHeadInEdit(false);
  EXPECT_EQ(Tick(), "");
  EXPECT_EQ(errors.Text(), "gopher://h/typ Invalid Type\n");
}

TEST_F(SchedulerTest, DeletingTheRunningLineCancelsOnTheSecondWatchThatFindsItGone) {
  struct Case {
    const char* name;
    std::string url;
    std::function<void(CallLog&)> script;  // a wait, then what the aborted client does
    int watches;                           // in the wait, after the edit
    std::function<void(StringTextList&)> edit;
    bool cancelled;
    std::string next = "http://h/next.txt";  // fetched on the tick after
  };
  const auto http_abort = [this](CallLog&) {
    http.get = {{Step::kWait}, {Step::kThrow, "Software caused connection abort"}};
  };
  const auto ftp_abort = [this](CallLog&) {
    ftp.download = {{Step::kWait}, {Step::kError, "Software caused connection abort", 10053}};
  };
  const auto erase = [](StringTextList& l) { l.EraseLine(0); };
  const Case cases[] = {
      {"http, two watches", "http://h/a.txt", http_abort, 2, erase, true},
      {"ftp, three watches", "ftp://h/a.txt", ftp_abort, 3, erase, true},
      {"one watch: an undo may follow", "http://h/a.txt", http_abort, 1, erase, false},
      {"line changed", "http://h/a.txt", http_abort, 3,
       [](StringTextList& l) { l.ReplaceLine(0, "http://h/changed"); }, false, "http://h/changed"},
  };
  for (const Case& c : cases) {
    Reset(c.url + "\nhttp://h/next.txt\n");
    http.get.clear();
    ftp.download.clear();
    c.script(log);
    std::vector<std::string> in_wait;
    log.wait = [&] {
      c.edit(current);
      for (int i = 0; i < c.watches; ++i) {
        EXPECT_EQ(Tick(), "") << c.name;  // starts nothing, cancels nothing
        sched.WatchTransfer();
      }
      in_wait = log.entries;
    };
    const std::string shown = Tick();
    const bool aborted =
        std::find(in_wait.begin(), in_wait.end(), "http.Abort [downloading]") != in_wait.end() &&
        std::find(in_wait.begin(), in_wait.end(), "ftp.Abort [downloading]") != in_wait.end();
    EXPECT_EQ(aborted, c.cancelled) << c.name;
    if (c.cancelled) {
      EXPECT_EQ(shown, "") << c.name;  // no error box
      EXPECT_EQ(errors.Text(), c.url + " Cancelled\n") << c.name;
    } else {
      // Not aborted, so the scripted error stands for an ordinary failure.
      EXPECT_EQ(errors.Text().find("Cancelled"), std::string::npos) << c.name;
    }
    EXPECT_EQ(done.Text(), "") << c.name;
    EXPECT_FALSE(sched.Busy()) << c.name;
    log.wait = nullptr;
    http.get = {{Step::kSuccess}};
    Tick();  // the next entry follows on the next tick
    EXPECT_EQ(done.Text(), c.next + "\n") << c.name;
  }
}

TEST_F(SchedulerTest, NoTickStartsWhileDownloading) {
  Reset("http://h/f\ngopher://next\n");
  http.get = {{Step::kThrow, "Connection Failed"}};
  // Called outside a tick, nothing records the error: the transfer stays in work.
  EXPECT_ANY_THROW(sched.StartHttpDownload(current.Head()));
  ASSERT_TRUE(sched.Downloading());
  log.entries.clear();
  EXPECT_EQ(Tick(), "");
  EXPECT_EQ(log.entries, Calls{});
  EXPECT_EQ(current.Count(), 2);
  EXPECT_EQ(errors.Text(), "");
  sched.HTTPCompSuccess();
  EXPECT_EQ(done.Text(), "http://h/f\n");
  EXPECT_FALSE(sched.Downloading());
  Tick();
  EXPECT_EQ(errors.Text(), "gopher://next Invalid Type\n");
}

TEST_F(SchedulerTest, OutcomeHandlers) {
  struct Case {
    const char* name;
    std::function<bool()> call;  // returns Handled, false where the event has none
    bool handled;
    std::string done;
    std::string error_reason;
  };
  const auto handled = [](auto member, queue::Scheduler& s) {
    bool h = false;
    (s.*member)(h);
    return h;
  };
  const Case cases[] = {
      {"HTTPCompSuccess", [&] { return sched.HTTPCompSuccess(), false; }, false, "u\n", ""},
      {"HTTPCompFailure", [&] { return sched.HTTPCompFailure(), false; }, false, "",
       "The HTTP Component was unable to download this file."},
      {"HTTPCompInvalidHost",
       [&] { return handled(&queue::Scheduler::HTTPCompInvalidHost, sched); }, true, "",
       "The HTTP Component reported the host as invalid (DNS error?)"},
      {"FTPCompSuccess", [&] { return sched.FTPCompSuccess(), false; }, false, "u\n", ""},
      {"FTPCompFailure", [&] { return handled(&queue::Scheduler::FTPCompFailure, sched); }, true,
       "", "The FTP Component was unable to download this file."},
      {"FTPCompInvalidHost", [&] { return handled(&queue::Scheduler::FTPCompInvalidHost, sched); },
       true, "", "The FTP component reported the host as invalid (DNS error?)"},
      {"FTPCompConnectionFailed", [&] { return sched.FTPCompConnectionFailed(), false; }, false, "",
       "The connection to the FTP server failed."},
      {"FTPCompError", [&] { return sched.FTPCompError(65535, "10054: reset"), false; }, false, "",
       "The FTP Component reported an error. (65535) 10054: reset"},
      {"FTPCompError 0", [&] { return sched.FTPCompError(0, ""), false; }, false, "",
       "The FTP Component reported an error. (0) "},
  };
  for (const Case& c : cases) {
    Reset("u\nv\n");
    EXPECT_EQ(c.call(), c.handled) << c.name;
    EXPECT_EQ(done.Text(), c.done) << c.name;
    EXPECT_EQ(errors.Text(), c.error_reason.empty() ? "" : "u " + c.error_reason + "\n") << c.name;
    EXPECT_EQ(current.Text(), "v\n") << c.name;
    EXPECT_FALSE(sched.Downloading()) << c.name;
    // No FTP transfer was started, so only the HTTP connection is closed.
    EXPECT_EQ(log.entries, Calls{"http.Disconnect"}) << c.name;
  }

  // A completion on an emptied queue records an empty head.
  Reset("");
  sched.MarkFailed("why");
  sched.MarkDone();
  EXPECT_EQ(errors.Text(), " why\n");
  EXPECT_EQ(done.Text(), "\n");
}

TEST_F(SchedulerTest, AuthenticationNeededFailsOnlyWhenTheUrlGaveALogin) {
  bool handled = false;
  Reset("ftp://h/f\n");
  ftp.UserID = "";
  ftp.Password = "kept";
  sched.FTPCompAuthenticationNeeded(handled);  // no URL with "@" seen yet
  EXPECT_TRUE(handled);
  EXPECT_EQ(ftp.UserID, "anonymous");
  EXPECT_EQ(ftp.Password, "kept");
  EXPECT_EQ(errors.Text(), "");
  EXPECT_EQ(current.Text(), "ftp://h/f\n");

  Reset("ftp://bob@h\nftp://bob@h/f\n");
  Tick();  // no path, but the login flag is set
  ASSERT_TRUE(sched.FtpLoginGiven());
  errors.SetText("");
  handled = false;
  sched.FTPCompAuthenticationNeeded(handled);
  EXPECT_TRUE(handled);
  EXPECT_EQ(errors.Text(), "ftp://bob@h/f Authentication failed\n");
  EXPECT_EQ(current.Text(), "");
}

// Whatever a server puts into a reason, the failed entry is one line of the errors list.
TEST_F(SchedulerTest, AServersReasonStaysOneLineOfBoundedLength) {
  const std::string huge(1 << 20, 'x');
  struct Case {
    const char* name;
    Step step;  // what the FTP client's Download does
    std::string error;
    std::string reason;
  } cases[] = {
      {"CR LF in an error text",
       {Step::kError, "500 a\r\nInjected: line\rend", 421},
       "",
       "The FTP Component reported an error. (421) 500 a  Injected: line end"},
      {"separators Qt breaks at",
       {Step::kError,
        "a\xE2\x80\xA8"
        "b\xE2\x80\xA9"
        "c\xEF\xB7\x90"
        "d\xEF\xB7\x91"
        "e",
        1},
       "",
       "The FTP Component reported an error. (1) a b c d e"},
      {"a thrown error of 1 MB",
       {Step::kThrow, huge},
       huge,
       huge.substr(0, queue::kReasonLimit - 3) + "..."},
  };
  for (const Case& c : cases) {
    Reset("ftp://h/f\nnext\n");
    ftp.download = {c.step};
    EXPECT_EQ(Tick(), c.error) << c.name;
    EXPECT_EQ(errors.Text(), "ftp://h/f " + c.reason + "\n") << c.name;
    EXPECT_EQ(errors.Count(), 1) << c.name;
    EXPECT_EQ(current.Text(), "next\n") << c.name;
  }
}

}  // namespace

namespace {

// Each recorded outcome is told once, with the client whose general failure text it got.
TEST_F(SchedulerTest, EveryOutcomeIsToldWithTheClientBehindAGeneralFailure) {
  using Server = queue::Scheduler::Outcome::Server;
  struct Case {
    std::string url;
    Script http_get, ftp_connect, ftp_download;
    bool done;
    std::string reason;
    Server server;
  } cases[] = {
      {"http://h/a", {{Step::kSuccess}}, {}, {}, true, "", Server::kNone},
      {"http://h/a",
       {{Step::kFailure}},
       {},
       {},
       false,
       "The HTTP Component was unable to download this file.",
       Server::kHttp},
      {"http://h/a",
       {{Step::kFailure, "TLS: certificate has expired"}},
       {},
       {},
       false,
       "TLS: certificate has expired",
       Server::kNone},
      {"ftp://h/f", {}, {}, {{Step::kSuccess}}, true, "", Server::kNone},
      {"ftp://h/f",
       {},
       {},
       {{Step::kFailure}},
       false,
       "The FTP Component was unable to download this file.",
       Server::kFtp},
      {"ftp://h/f",
       {},
       {{Step::kError, "Connection refused", 10061}},
       {},
       false,
       "The FTP Component reported an error. (10061) Connection refused",
       Server::kNone},
      {"gopher://h/f", {}, {}, {}, false, "Invalid Type", Server::kNone},
  };
  std::vector<queue::Scheduler::Outcome> told;
  sched.OnOutcome = [&](const queue::Scheduler::Outcome& o) { told.push_back(o); };
  for (const Case& c : cases) {
    Reset(c.url + "\n");
    http.get = c.http_get;
    ftp.connect = c.ftp_connect;
    ftp.download = c.ftp_download;
    told.clear();
    Tick();
    ASSERT_EQ(told.size(), 1u) << c.url << " " << c.reason;
    EXPECT_EQ(told[0].done, c.done) << c.reason;
    EXPECT_EQ(told[0].url, c.url) << c.reason;
    EXPECT_EQ(told[0].reason, c.reason);
    EXPECT_EQ(told[0].server, c.server) << c.reason;
  }
}

// A folder that cannot take the file holds the URL, told once and again after each repeat span.
TEST_F(SchedulerTest, AShortageHoldsTheHeadAndIsToldOncePerSpan) {
  std::vector<std::string> told;
  sched.OnKept = [&](const std::string& url, const std::string& why) {
    told.push_back(url + ": " + why);
  };
  http.get = {{Step::kShortage, "the download folder /dl cannot take files"}};
  for (const auto repeat : {std::chrono::milliseconds(60000), std::chrono::milliseconds(0)}) {
    SCOPED_TRACE(repeat.count());
    sched.ShortageRepeat = repeat;
    told.clear();
    Reset("http://h/a\nhttp://h/b\n");
    for (int tick = 0; tick < 3; ++tick) EXPECT_EQ(Tick(), "");
    EXPECT_EQ(current.Text(), "http://h/a\nhttp://h/b\n");
    EXPECT_EQ(done.Text() + errors.Text(), "");
    EXPECT_FALSE(sched.Busy());
    EXPECT_EQ(told.size(), repeat.count() == 0 ? 3u : 1u);
    EXPECT_EQ(told.front(), "http://h/a: the download folder /dl cannot take files");
  }
  http.get = {{Step::kSuccess}};  // the folder is back
  EXPECT_EQ(Tick(), "");
  EXPECT_EQ(done.Text(), "http://h/a\n");
}

}  // namespace
