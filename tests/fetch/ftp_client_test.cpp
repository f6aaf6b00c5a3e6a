#include "fetch/ftp_client.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "net/socket_error.h"
#include "tests/fetch/ftp_test_support.h"
#include "tests/fixtures/fake_ftp_server.h"
#include "tests/fixtures/hook_waiter.h"
#include "tests/fixtures/linked_file.h"
#include "tests/fixtures/loopback.h"
#include "tests/fixtures/silent_name_server.h"

namespace {

using namespace std::string_literals;
using fixtures::FakeFtpScript;
using fixtures::FakeFtpServer;
using ftptest::InTempDir;

enum class Auth { kAnonymous, kLeave, kRecordFailure };

struct Case {
  std::string name{};
  FakeFtpScript script{};
  std::string user{};
  std::string password{};
  Auth auth = Auth::kAnonymous;  // what the login handler does when it is asked
  std::string remote = "/pub/file.bin";
  std::string local = "file.bin";
  std::vector<std::string> commands{};  // PORT lines for 127.0.0.1 written as "PORT *"
  std::vector<std::string> events{};
  std::string error{};                // text of the error that leaves Connect or Download
  std::optional<std::string> file{};  // content of `local` afterwards; nullopt: the folder is empty
  bool stray = false;                 // the server's stray connection must have been refused
  std::chrono::milliseconds timeout{1000};  // the client's TimeOut
  std::chrono::milliseconds quit_timeout{1000};
  std::chrono::milliseconds within{0};  // when set, Connect and Download together end sooner
};

FakeFtpScript With(std::string data, std::map<std::string, std::string> replies = {}) {
  FakeFtpScript s;
  s.data = std::move(data);
  for (auto& [verb, reply] : replies) s.replies[verb] = reply;
  return s;
}

// `base` with the changes `edit` makes to it.
FakeFtpScript Edited(FakeFtpScript base, const std::function<void(FakeFtpScript&)>& edit) {
  edit(base);
  return base;
}

// Writes each PORT line for the loopback address as "PORT *": its port differs from run to run.
// The data connection that the fake server makes to it shows that the port is right.
std::vector<std::string> Normalized(std::vector<std::string> lines) {
  for (std::string& line : lines)
    if (line.rfind("PORT 127,0,0,1,", 0) == 0) line = "PORT *";
  return lines;
}

std::vector<Case> Cases() {
  const std::string data = "first line\r\nsecond line\n\0third"s;
  const std::vector<std::string> anon_tail = {"TYPE I", "PORT *", "RETR /pub/file.bin", "QUIT"};
  auto with_tail = [&](std::vector<std::string> head) {
    head.insert(head.end(), anon_tail.begin(), anon_tail.end());
    return head;
  };
  std::vector<Case> cases;
  cases.push_back({.name = "anonymous, USER answered 331: PASS with an empty password",
                   .script = With(data),
                   .commands = with_tail({"USER anonymous", "PASS "}),
                   .events = {"AuthenticationNeeded", "Success"},
                   .file = data});
  cases.push_back({.name = "anonymous, USER answered 230: no PASS",
                   .script = With(data, {{"USER", "230 welcome\r\n"}}),
                   .commands = with_tail({"USER anonymous"}),
                   .events = {"AuthenticationNeeded", "Success"},
                   .file = data});
  cases.push_back({.name = "full login",
                   .script = With(data),
                   .user = "bob",
                   .password = "s3cret:x",
                   .commands = with_tail({"USER bob", "PASS s3cret:x"}),
                   .events = {"Success"},
                   .file = data});
  cases.push_back({.name = "user with empty password, handler names no outcome",
                   .script = With(data),
                   .user = "bob",
                   .auth = Auth::kLeave,
                   .commands = with_tail({"USER bob", "PASS "}),
                   .events = {"AuthenticationNeeded", "Success"},
                   .file = data});
  cases.push_back({.name = "user with empty password, handler records the failure",
                   .script = With(data),
                   .user = "bob",
                   .auth = Auth::kRecordFailure,
                   .commands = {"QUIT"},
                   .events = {"AuthenticationNeeded (failed)"}});
  cases.push_back(
      {.name = "greeting 421",
       .script = Edited({}, [](FakeFtpScript& s) { s.greeting = "421 too many users\r\n"; }),
       .commands = {"QUIT"},
       .events = {"ConnectionFailed"},
       .error = "421 too many users\r\n"});
  cases.push_back({.name = "USER refused",
                   .script = With(data, {{"USER", "530 not you\r\n"}}),
                   .user = "bob",
                   .password = "pw",
                   .commands = {"USER bob", "QUIT"},
                   .events = {"ConnectionFailed"},
                   .error = "530 not you\r\n"});
  cases.push_back({.name = "PASS refused",
                   .script = With(data, {{"PASS", "530 Login incorrect.\r\n"}}),
                   .user = "bob",
                   .password = "pw",
                   .commands = {"USER bob", "PASS pw", "QUIT"},
                   .events = {"ConnectionFailed"},
                   .error = "530 Login incorrect.\r\n"});
  cases.push_back({.name = "control connection closed during login",
                   .script = Edited({}, [](FakeFtpScript& s) { s.close_on = "PASS"; }),
                   .user = "bob",
                   .password = "pw",
                   .commands = {"USER bob", "PASS pw"},
                   .events = {"ConnectionFailed"},
                   .error = "Connection closed by server"});
  // A connection that timed out gets no QUIT: waiting for its answer would double the wait.
  cases.push_back({.name = "silent server: no QUIT after the greeting timed out",
                   .script = Edited({}, [](FakeFtpScript& s) { s.silent = true; }),
                   .commands = {},
                   .events = {"ConnectionFailed"},
                   .error = "10060:Connection timed out",
                   .timeout = std::chrono::milliseconds(2000),
                   .quit_timeout = std::chrono::milliseconds(2000),
                   .within = std::chrono::milliseconds(3500)});
  cases.push_back({.name = "preliminary greeting 120, then 220",
                   .script = Edited(With(data),
                                    [](FakeFtpScript& s) {
                                      s.greeting =
                                          "120 Service ready in 1 minute\r\n220 ready now\r\n";
                                    }),
                   .commands = with_tail({"USER anonymous", "PASS "}),
                   .events = {"AuthenticationNeeded", "Success"},
                   .file = data});
  cases.push_back(
      {.name = "preliminary greeting 120, then nothing",
       .script = Edited({}, [](FakeFtpScript& s) { s.greeting = "120 ready in 9 minutes\r\n"; }),
       .commands = {},
       .events = {"ConnectionFailed"},
       .error = "10060:Connection timed out"});
  cases.push_back({.name = "QUIT unanswered: its wait is short",
                   .script = With(data, {{"RETR", "550 no such file\r\n"}, {"QUIT", ""}}),
                   .commands = with_tail({"USER anonymous", "PASS "}),
                   .events = {"AuthenticationNeeded", "Failure"},
                   .timeout = std::chrono::milliseconds(5000),
                   .quit_timeout = std::chrono::milliseconds(300),
                   .within = std::chrono::milliseconds(2500)});
  cases.push_back({.name = "TYPE I refused: no ASCII transfer",
                   .script = With(data, {{"TYPE", "504 Type not implemented\r\n"}}),
                   .commands = {"USER anonymous", "PASS ", "TYPE I", "QUIT"},
                   .events = {"AuthenticationNeeded", "Failure"}});
  // The server gives up on the data connection and says so on the control connection.
  cases.push_back({.name = "150, then 425 instead of the data connection",
                   .script = Edited(With(data),
                                    [](FakeFtpScript& s) {
                                      s.connect_data = false;
                                      s.completion = "425 Can't open data connection.\r\n";
                                    }),
                   .commands = with_tail({"USER anonymous", "PASS "}),
                   .events = {"AuthenticationNeeded", "Failure"},
                   .timeout = std::chrono::milliseconds(5000),
                   .within = std::chrono::milliseconds(2500)});
  cases.push_back(
      {.name = "150, then the control connection closes instead of the data one",
       .script = Edited(With(data),
                        [](FakeFtpScript& s) {
                          s.connect_data = false;
                          s.completion = "";
                        }),
       .commands = {"USER anonymous", "PASS ", "TYPE I", "PORT *", "RETR /pub/file.bin"},
       .events = {"AuthenticationNeeded", "Failure"},
       .timeout = std::chrono::milliseconds(5000),
       .within = std::chrono::milliseconds(2500)});
  cases.push_back(
      {.name = "completion reply before the data connection",
       .script = Edited(With(data), [](FakeFtpScript& s) { s.completion_first = true; }),
       .commands = with_tail({"USER anonymous", "PASS "}),
       .events = {"AuthenticationNeeded", "Success"},
       .file = data});
  cases.push_back({.name = "greeting over 1 MiB",
                   .script = Edited({},
                                    [](FakeFtpScript& s) {
                                      s.greeting =
                                          "220-" + std::string(1 << 20, 'x') + "\r\n220 ready\r\n";
                                    }),
                   .commands = {"QUIT"},
                   .events = {"ConnectionFailed"},
                   .error = "Invalid reply from the FTP server"});
  cases.push_back(
      {.name = "multi-line greeting, middle lines without the code",
       .script = Edited(With(data, {{"USER", "230 ok\r\n"}}),
                        [](FakeFtpScript& s) {
                          s.greeting =
                              "220-Welcome\r\n  to the test\r\n221 not the end\r\n220 ready\r\n";
                        }),
       .commands = with_tail({"USER anonymous"}),
       .events = {"AuthenticationNeeded", "Success"},
       .file = data});
  cases.push_back({.name = "PORT refused",
                   .script = With(data, {{"PORT", "500 no PORT here\r\n"}}),
                   .commands = {"USER anonymous", "PASS ", "TYPE I", "PORT *", "QUIT"},
                   .events = {"AuthenticationNeeded", "Failure"}});
  cases.push_back({.name = "RETR 550",
                   .script = With(data, {{"RETR", "550 no such file\r\n"}}),
                   .commands = with_tail({"USER anonymous", "PASS "}),
                   .events = {"AuthenticationNeeded", "Failure"}});
  cases.push_back(
      {.name = "completion 426 after the data: partial file kept",
       .script = Edited(With("partial"),
                        [](FakeFtpScript& s) { s.completion = "426 transfer aborted\r\n"; }),
       .commands = with_tail({"USER anonymous", "PASS "}),
       .events = {"AuthenticationNeeded", "Failure"},
       .file = "partial"});
  cases.push_back(
      {.name = "control connection closed before the completion reply",
       .script = Edited(With("all of it"), [](FakeFtpScript& s) { s.completion = ""; }),
       .commands = {"USER anonymous", "PASS ", "TYPE I", "PORT *", "RETR /pub/file.bin"},
       .events = {"AuthenticationNeeded", "Failure"},
       .file = "all of it"});
  cases.push_back(
      {.name = "data connection reset: one outcome, though 226 follows",
       .script = Edited(With("some bytes"), [](FakeFtpScript& s) { s.reset_data = true; }),
       .commands = with_tail({"USER anonymous", "PASS "}),
       .events = {"AuthenticationNeeded", "Error 10054 Connection reset by peer"},
       .file = std::nullopt});
  cases.push_back(
      {.name = "path ending in '/': RETR sent, no file",
       .script = With(data),
       .remote = "/pub/",
       .local = "",
       .commands = {"USER anonymous", "PASS ", "TYPE I", "PORT *", "RETR /pub/", "QUIT"},
       .events = {"AuthenticationNeeded", "Failure"}});
  cases.push_back({.name = "spaces and %20 unchanged",
                   .script = With(data),
                   .remote = "/pub/my file%20v2.txt",
                   .local = "my file%20v2.txt",
                   .commands = {"USER anonymous", "PASS ", "TYPE I", "PORT *",
                                "RETR /pub/my file%20v2.txt", "QUIT"},
                   .events = {"AuthenticationNeeded", "Success"},
                   .file = data});
  cases.push_back({.name = "data connection from another address refused",
                   .script = Edited(With(data), [](FakeFtpScript& s) { s.stray_first = true; }),
                   .commands = with_tail({"USER anonymous", "PASS "}),
                   .events = {"AuthenticationNeeded", "Success"},
                   .file = data,
                   .stray = true});
  return cases;
}

TEST(FtpClient, ExchangesWithScriptedServer) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    InTempDir dir;
    FakeFtpServer server(c.script);
    fetch::FtpClient client;
    client.Host = "127.0.0.1";
    client.Port = server.Port();
    client.TimeOut = c.timeout;
    client.QuitTimeOut = c.quit_timeout;
    client.UserID = c.user;
    client.Password = c.password;

    // Handlers as the program binds them: each outcome ends the connection from inside the
    // event, and OnFailure absorbs the failure.
    std::vector<std::string> events;
    bool busy_inside = true;
    auto end = [&] {
      busy_inside = busy_inside && client.Busy();
      client.Disconnect();
    };
    client.OnSuccess = [&] {
      events.push_back("Success");
      end();
    };
    client.OnFailure = [&](bool& handled) {
      events.push_back("Failure");
      handled = true;
      end();
    };
    client.OnError = [&](uint16_t no, const std::string& msg) {
      events.push_back("Error " + std::to_string(no) + " " + msg);
      end();
    };
    client.OnConnectionFailed = [&] {
      events.push_back("ConnectionFailed");
      end();
    };
    client.OnInvalidHost = [&](bool& handled) {
      events.push_back("InvalidHost");
      handled = true;
    };
    client.OnAuthenticationNeeded = [&](bool& handled) {
      handled = true;
      events.push_back("AuthenticationNeeded");
      if (c.auth == Auth::kAnonymous) client.UserID = "anonymous";
      if (c.auth == Auth::kRecordFailure) {
        events.back() += " (failed)";
        end();
      }
    };

    std::string error;
    const auto start = std::chrono::steady_clock::now();
    try {
      client.Connect();
      client.Download(c.remote, c.local);
    } catch (const std::exception& e) {
      error = e.what();
    }
    const auto took = std::chrono::steady_clock::now() - start;
    if (c.within.count() > 0) {
      EXPECT_LT(took, c.within);
    }
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(events, c.events);
    EXPECT_EQ(Normalized(server.Commands()), c.commands);
    EXPECT_TRUE(busy_inside);
    EXPECT_FALSE(client.Busy());
    if (c.file) {
      EXPECT_EQ(dir.Read(c.local), *c.file);
    } else if (c.events.back().rfind("Error", 0) == 0) {
      EXPECT_TRUE(dir.Exists(c.local));  // the partial file stays, whatever reached it
    } else {
      EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
    }
    EXPECT_EQ(server.StrayClosedByClient(), c.stray);
    EXPECT_EQ(server.Sessions().size(), 1u);
  }
}

TEST(FtpClient, ReplacesAnExistingFileWithANewOne) {
  InTempDir dir;
  // A second name of a file outside: replaced, never written through.
  fixtures::LinkedFile linked(dir, "file.bin");
  FakeFtpServer server(With(
      "new", {{"RETR", "150 Opening BINARY mode data connection for file.bin (3 bytes).\r\n"}}));
  fetch::FtpClient client;
  client.Host = "127.0.0.1";
  client.Port = server.Port();
  client.TimeOut = std::chrono::milliseconds(1000);
  client.UserID = "u";
  client.Password = "p";
  int successes = 0;
  client.OnSuccess = [&] { ++successes; };
  std::vector<std::string> progress;
  client.OnProgress = [&](const std::string& name, uint64_t received, uint64_t total) {
    progress.push_back(name + " " + std::to_string(received) + " of " + std::to_string(total));
  };
  client.Connect();
  client.Download("/file.bin", "file.bin");
  EXPECT_EQ(successes, 1);
  EXPECT_EQ(progress, std::vector<std::string>{"file.bin 3 of 3"});  // the size RETR announced
  EXPECT_EQ(dir.Read("file.bin"), "new");
  EXPECT_EQ(fixtures::LinkedFile::Mode(dir / "file.bin"), fixtures::LinkedFile::kNewFileMode);
  EXPECT_TRUE(linked.OutsideUnchanged());
  // Without a handler that ends it, the client ends the connection itself.
  EXPECT_EQ(
      Normalized(server.Commands()),
      (std::vector<std::string>{"USER u", "PASS p", "TYPE I", "PORT *", "RETR /file.bin", "QUIT"}));
}

TEST(FtpClient, ProgressCarriesTheSizeTheRetrReplyAnnounced) {
  InTempDir dir;
  FakeFtpServer server(
      With("abc", {{"RETR", "150 Opening BINARY mode data connection for f (3 bytes).\r\n"}}));
  fetch::FtpClient client;
  client.Host = "127.0.0.1";
  client.Port = server.Port();
  client.TimeOut = std::chrono::milliseconds(1000);
  client.UserID = "u";
  client.Password = "p";
  std::vector<std::string> progress;
  client.OnProgress = [&](const std::string& name, uint64_t received, uint64_t total) {
    progress.push_back(name + " " + std::to_string(received) + " of " + std::to_string(total));
  };
  client.Connect();
  client.Download("/f", "f");
  EXPECT_EQ(progress, std::vector<std::string>{"f 3 of 3"});
}

// The failure's text, which leaves Download when no handler absorbs it, is its reason.
TEST(FtpClient, UnhandledFailureLeavesDownloadAsError) {
  struct Row {
    std::string name;
    FakeFtpScript script;
    std::string reason, last_command;
  };
  const std::vector<Row> rows = {
      {"RETR refused", With("x", {{"RETR", "550 gone\r\n"}}), "550 gone\r\n", "QUIT"},
      {"TYPE refused", With("x", {{"TYPE", "504 no such type\r\n"}}), "504 no such type\r\n",
       "QUIT"},
      {"425 while waiting for the data connection",
       Edited(With("x"),
              [](FakeFtpScript& s) {
                s.connect_data = false;
                s.completion = "425 Can't open data connection.\r\n";
              }),
       "425 Can't open data connection.\r\n", "QUIT"},
      {"closed while waiting for the data connection",
       Edited(With("x"),
              [](FakeFtpScript& s) {
                s.connect_data = false;
                s.completion = "";
              }),
       "Connection closed by server", "RETR /f"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    InTempDir dir;
    FakeFtpServer server(r.script);
    fetch::FtpClient client;
    client.Host = "127.0.0.1";
    client.Port = server.Port();
    client.TimeOut = std::chrono::milliseconds(5000);
    client.UserID = "u";
    client.Password = "p";
    int failures = 0;
    client.OnFailure = [&](bool&) { ++failures; };  // leaves Handled false
    client.Connect();
    try {
      client.Download("/f", "f");
      ADD_FAILURE() << "no error";
    } catch (const core::Error& e) {
      EXPECT_EQ(e.what(), r.reason);
    }
    EXPECT_EQ(failures, 1);
    // The attempt has its outcome: a second Download sends nothing.
    client.Download("/f", "f");
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(server.Commands().back(), r.last_command);
  }
}

TEST(FtpClient, AbortInsideAWaitEndsTheAttemptAsAReset) {
  using std::chrono::milliseconds;
  const std::string data = "partial" + std::string(200, '.');
  const struct {
    std::string name;
    FakeFtpScript script;
    milliseconds after;  // from the first byte written to the abort
  } rows[] = {
      {"data",
       Edited(With(data),
              [&](FakeFtpScript& s) {
                s.data_pieces = static_cast<int>(data.size());
                s.piece_pause = milliseconds(20);
              }),
       milliseconds(0)},
      {"completion reply",
       Edited(With(data), [](FakeFtpScript& s) { s.completion_drip = milliseconds(100); }),
       milliseconds(300)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    InTempDir dir;
    FakeFtpServer server(row.script);
    fixtures::HookWaiter waiter;
    fetch::FtpClient client(waiter);
    client.Host = "127.0.0.1";
    client.Port = server.Port();
    client.TimeOut = std::chrono::seconds(20);  // only when Abort fails
    client.UserID = "u";
    client.Password = "p";
    std::vector<std::string> events;
    client.OnError = [&](uint16_t no, const std::string& msg) {
      events.push_back(std::to_string(no) + " " + msg);
      client.Disconnect();
    };
    client.OnSuccess = [&] { events.push_back("Success"); };
    client.OnFailure = [&](bool& handled) {
      handled = true;
      events.push_back("Failure");
    };
    std::optional<std::chrono::steady_clock::time_point> first_byte;
    client.OnProgress = [&](const std::string&, uint64_t, uint64_t) {
      if (!first_byte) first_byte = std::chrono::steady_clock::now();
    };
    waiter.SetHook([&] {
      if (first_byte && std::chrono::steady_clock::now() - *first_byte >= row.after) client.Abort();
    });
    client.Connect();
    client.Download("/f", "f");
    EXPECT_EQ(events, std::vector<std::string>{"10053 Software caused connection abort"});
    // No QUIT: the connection is gone at once.
    EXPECT_EQ(Normalized(server.Commands()),
              (std::vector<std::string>{"USER u", "PASS p", "TYPE I", "PORT *", "RETR /f"}));
    const std::string got = dir.Read("f");
    EXPECT_FALSE(got.empty());
    EXPECT_EQ(data.compare(0, got.size(), got), 0) << got;  // the partial file stays
    EXPECT_FALSE(client.Busy());
  }
}

// The second stop of the program (Abort, from a handler that a wait runs) where the wait
// sleeps on no socket of the client: the data wait, which sleeps on a set of its sockets, and
// the name lookup. Each ends at once, with the TimeOut far away.
TEST(FtpClient, AbortEndsTheDataWaitAndAHangingLookupAtOnce) {
  using std::chrono::milliseconds;
  using Clock = std::chrono::steady_clock;
  const struct {
    std::string name;
    bool hanging_lookup;  // else: RETR answered 150, and the data connection never comes
    std::string want;     // events, then the error that left Connect or Download
  } rows[] = {
      {"data wait", false, "Failure"},
      {"name lookup", true,
       "10053 Software caused connection abort,error:10053:Software caused connection abort"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Made only where it is used: a child forked while its thread runs would copy a process in
    // the middle of that thread's work.
    std::optional<FakeFtpServer> never_connects;
    if (!row.hanging_lookup)
      never_connects.emplace(
          Edited(With("never sent"), [](FakeFtpScript& s) { s.hold_after_retr = true; }));
    auto attempt = [&] {
      InTempDir dir;
      fixtures::HookWaiter waiter;
      fetch::FtpClient client(waiter);
      client.Host = row.hanging_lookup ? fixtures::kHangingName : "127.0.0.1";
      client.Port = never_connects ? never_connects->Port() : 21;
      client.TimeOut = std::chrono::seconds(20);
      client.UserID = "u";
      client.Password = "p";
      std::string log;
      auto note = [&](const std::string& what) { log += (log.empty() ? "" : ",") + what; };
      client.OnError = [&](uint16_t no, const std::string& msg) {
        note(std::to_string(no) + " " + msg);
      };
      client.OnFailure = [&](bool& handled) {
        handled = true;
        note("Failure");
      };
      client.OnInvalidHost = [&](bool&) { note("InvalidHost"); };
      // Once the server has answered RETR (or at once, for the lookup), give the client a
      // moment to settle into its wait, then stop it.
      std::optional<Clock::time_point> armed;
      waiter.SetHook([&] {
        if (!armed && (!never_connects || never_connects->CommandCount() >= 5))
          armed = Clock::now();
        if (armed && Clock::now() - *armed >= milliseconds(200)) client.Abort();
      });
      const auto start = Clock::now();
      try {
        client.Connect();
        client.Download("/f", "f");
      } catch (const std::exception& e) {
        note(std::string("error:") + e.what());
      }
      if (Clock::now() - start > std::chrono::seconds(5)) note("(took the time-out)");
      if (!std::filesystem::is_empty(dir.Path())) note("(a file was made)");
      if (client.Busy()) note("(still busy)");
      return log;
    };
    if (!row.hanging_lookup) {
      EXPECT_EQ(attempt(), row.want);
      // No QUIT: the connection is gone at once.
      EXPECT_EQ(Normalized(never_connects->Commands()),
                (std::vector<std::string>{"USER u", "PASS p", "TYPE I", "PORT *", "RETR /f"}));
      continue;
    }
    const fixtures::ChildOutcome out = fixtures::RunWithSilentNameServer(attempt);
    if (!out.skipped.empty()) GTEST_SKIP() << "no hanging lookup here: " << out.skipped;
    EXPECT_EQ(out.output, row.want);
  }
}

TEST(FtpClient, FailuresBeforeAnyReply) {
  struct Row {
    std::string host;
    bool closed_port;
    std::string event, error;
  };
  const std::vector<Row> rows = {
      {"", false, "InvalidHost", "Null Remote Address"},
      {"127.0.0.1", true, "ConnectionFailed", "Connection Failed"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.event);
    fetch::FtpClient client;
    client.Host = r.host;
    client.Port = fixtures::ClosedLoopbackPort();
    client.TimeOut = std::chrono::milliseconds(1000);
    std::vector<std::string> events;
    client.OnInvalidHost = [&](bool& h) {
      h = true;
      events.push_back("InvalidHost");
    };
    client.OnConnectionFailed = [&] { events.push_back("ConnectionFailed"); };
    client.OnError = [&](uint16_t, const std::string&) { events.push_back("Error"); };
    try {
      client.Connect();
      ADD_FAILURE() << "no error";
    } catch (const net::ESockError& e) {
      EXPECT_EQ(e.what(), r.error);
    }
    EXPECT_EQ(events, std::vector<std::string>{r.event});
    client.Download("/f", "f");  // nothing to do: no connection, outcome recorded
    EXPECT_EQ(events.size(), 1u);
  }
}

}  // namespace
