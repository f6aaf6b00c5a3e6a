// The scheduler driving the real clients against scripted peers: nested ticks and list edits
// inside the clients' waits, errors that leave a start operation, the FTP logins, a shortage of
// descriptors.
#include "queue/scheduler.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "fetch/ftp_client.h"
#include "fetch/http_client.h"
#include "tests/fixtures/head_edits.h"
#include "tests/fixtures/hook_waiter.h"
#include "tests/fixtures/no_spare_descriptor.h"
#include "tests/fixtures/scripted_peer.h"
#include "tests/fixtures/string_text_list.h"
#include "tests/fixtures/temp_dir.h"

namespace {

using fixtures::PeerReply;
using fixtures::ScriptedPeer;
using fixtures::StringTextList;
using namespace std::chrono_literals;

class SchedulerOverSocketsTest : public testing::Test {
 protected:
  SchedulerOverSocketsTest() {
    http.ConnectTimeout = http.ReadTimeout = 3s;
    ftp.TimeOut = 3s;
  }
  void SetUp() override {
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
  }
  void TearDown() override {
    waiter.SetHook({});
    std::filesystem::current_path(old_cwd_);
  }
  void Reset(const std::string& text) {
    current.SetText(text);
    done.SetText("");
    errors.SetText("");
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
  std::string Url(uint16_t port, const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(port) + path;
  }

  fixtures::TempDir dir;
  StringTextList current, done, errors;
  fixtures::HookWaiter waiter;
  fetch::HttpClient http{waiter};
  fetch::FtpClient ftp{waiter};
  queue::Scheduler sched{current, done, errors, http, ftp};

 private:
  std::filesystem::path old_cwd_;
};

// Answers an HTTP/1.0 request with `reply` once its header has ended.
ScriptedPeer::Answer HttpReply(std::string reply) {
  return [reply](const std::string& line) {
    return line.empty() ? PeerReply{reply, true} : PeerReply{};
  };
}

TEST_F(SchedulerOverSocketsTest, ErrorLeavingTheStartWithoutOutcomeIsRecordedWithItsText) {
  const std::string url = "http://127.0.0.1:1/f";  // nothing listens on port 1
  Reset(url + "\ngopher://next\n");
  const std::string text = Tick();
  ASSERT_NE(text, "");
  EXPECT_EQ(errors.Text(), url + " " + text + "\n");
  EXPECT_EQ(current.Text(), "gopher://next\n");
  EXPECT_FALSE(sched.Busy());
  Tick();  // the queue goes on
  EXPECT_EQ(current.Text(), "");
}

TEST_F(SchedulerOverSocketsTest, ErrorAfterARecordedOutcomeIsOnlyPassedOn) {
  // FTP: the refused connection is recorded by its event, then Connect raises an error.
  ftp.Port = 1;
  Reset("ftp://127.0.0.1/f\n");
  EXPECT_NE(Tick(), "");
  EXPECT_EQ(errors.Text(), "ftp://127.0.0.1/f The connection to the FTP server failed.\n");
  EXPECT_FALSE(sched.Busy());

  // HTTP: a host that cannot be looked up is recorded, the second lookup fails too.
  Reset("http:///f\n");
  EXPECT_NE(Tick(), "");
  EXPECT_EQ(errors.Text(),
            "http:///f The HTTP Component reported the host as invalid (DNS error?)\n");
  EXPECT_FALSE(sched.Busy());
}

TEST_F(SchedulerOverSocketsTest, NoTickStartsWhileDownloading) {
  Reset("http://127.0.0.1:1/f\ngopher://next\n");
  // Called outside a tick, nothing records the error: the transfer stays in work.
  EXPECT_ANY_THROW(sched.StartHttpDownload(current.Head()));
  ASSERT_TRUE(sched.Downloading());
  EXPECT_EQ(Tick(), "");
  EXPECT_EQ(current.Count(), 2);
  EXPECT_EQ(errors.Text(), "");
  sched.HTTPCompSuccess();
  EXPECT_EQ(done.Text(), "http://127.0.0.1:1/f\n");
  EXPECT_FALSE(sched.Downloading());
  Tick();
  EXPECT_EQ(errors.Text(), "gopher://next Invalid Type\n");
}

TEST_F(SchedulerOverSocketsTest, TicksDuringATransferStartNothing) {
  ScriptedPeer peer("", HttpReply("HTTP/1.0 200 OK\r\n\r\nhello"), 100ms);
  const std::string url = Url(peer.Port(), "/a.txt");
  Reset(url + "\ngopher://next\n");
  int nested_ticks = 0;
  waiter.SetHook([&] {
    ++nested_ticks;
    sched.Timer1Timer();
  });
  // After the outcome Downloading is clear, but Get has not returned yet.
  const auto on_success = http.OnSuccess;
  bool busy_after_outcome = false;
  http.OnSuccess = [&] {
    on_success();
    sched.Timer1Timer();
    busy_after_outcome = sched.Busy();
  };

  EXPECT_EQ(Tick(), "");
  EXPECT_GT(nested_ticks, 0);
  EXPECT_TRUE(busy_after_outcome);
  EXPECT_EQ(done.Text(), url + "\n");
  EXPECT_EQ(errors.Text(), "");
  EXPECT_EQ(current.Text(), "gopher://next\n");
  EXPECT_EQ(dir.Read("a.txt"), "hello");
  EXPECT_FALSE(sched.Busy());
}

TEST_F(SchedulerOverSocketsTest, CompletionRecordsTheStartedEntryAndRemovesOnlyItsLine) {
  for (const fixtures::HeadEdit& c : fixtures::kHeadEdits) {
    ScriptedPeer peer("", HttpReply("HTTP/1.0 200 OK\r\n\r\nbody"), 100ms);
    const std::string url = Url(peer.Port(), "/a.txt");
    Reset(url + "\nsecond\nthird\n");
    bool edited = false;
    waiter.SetHook([&] {
      if (!edited) c.edit(current);
      edited = true;
    });
    EXPECT_EQ(Tick(), "") << c.name;
    EXPECT_TRUE(edited) << c.name;
    EXPECT_EQ(done.Text(), url + "\n") << c.name;
    EXPECT_EQ(current.Text(), c.left) << c.name;
    EXPECT_FALSE(sched.Busy()) << c.name;
  }
}

TEST_F(SchedulerOverSocketsTest, FtpLoginWithoutPasswordAndAnonymousLogin) {
  struct Case {
    std::string path_part;  // between "ftp://" and the host
    bool error_out;         // Connect raises an error after the outcome
    std::vector<std::string> lines;
    std::string reason;
  };
  const Case cases[] = {
      {"bob@", false, {"QUIT"}, "Authentication failed"},
      {"", true, {"USER anonymous", "QUIT"}, "The connection to the FTP server failed."},
  };
  for (const Case& c : cases) {
    ScriptedPeer peer(
        "220 ready\r\n",
        [](const std::string& line) {
          if (line == "QUIT") return PeerReply{"221 bye\r\n", true};
          if (line.rfind("USER", 0) == 0) return PeerReply{"530 refused\r\n"};
          return PeerReply{"502 no\r\n"};
        },
        50ms);
    ftp.Port = peer.Port();
    ftp.Password = "kept";
    const std::string url = "ftp://" + c.path_part + "127.0.0.1/f";
    Reset(url + "\n");
    // The FTP connection is ended after the record and before Downloading is cleared.
    bool recorded_while_downloading = false;
    waiter.SetHook([&] {
      if (errors.Count() == 1 && sched.Downloading()) recorded_while_downloading = true;
    });
    EXPECT_EQ(Tick() != "", c.error_out) << url;
    EXPECT_EQ(errors.Text(), url + " " + c.reason + "\n");
    EXPECT_EQ(peer.Lines(), c.lines) << url;
    EXPECT_TRUE(recorded_while_downloading) << url;
    EXPECT_FALSE(sched.Busy()) << url;
  }
  EXPECT_EQ(ftp.UserID, "anonymous");
  EXPECT_EQ(ftp.Password, "");
}

TEST_F(SchedulerOverSocketsTest, ALocalShortageKeepsTheUrlForTheNextTick) {
  ScriptedPeer peer("", HttpReply("HTTP/1.0 200 OK\r\n\r\nbody"));
  const std::string http_url = Url(peer.Port(), "/a.txt");
  const struct {
    std::string head;
    const StringTextList& lands_in;  // at the tick after the shortage
  } cases[] = {{http_url, done}, {"ftp://127.0.0.1/b.txt", errors}};  // nothing answers FTP here
  for (const auto& [head, lands_in] : cases) {
    Reset(head + "\nnext\n");
    testing::internal::CaptureStderr();
    std::string ticks[2];
    {
      fixtures::NoSpareDescriptor tight;
      for (std::string& error : ticks) error = Tick();
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ticks[0] + ticks[1], "") << head << ": no error box for a shortage";
    EXPECT_EQ(current.Text(), head + "\nnext\n");
    EXPECT_EQ(errors.Text(), "") << head;
    EXPECT_FALSE(sched.Busy()) << head;
    EXPECT_NE(said.find(head), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << "once a spell: " << said;
    Tick();  // with descriptors again
    EXPECT_EQ(current.Text(), "next\n") << head;
    EXPECT_EQ(lands_in.Text().rfind(head, 0), 0u) << head;
  }
}

}  // namespace
