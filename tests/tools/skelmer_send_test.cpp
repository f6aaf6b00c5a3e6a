// The sender tool against the real listener.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "intake/message_server.h"
#include "tests/fixtures/loopback.h"
#include "tests/fixtures/qt_pump.h"
#include "tests/fixtures/temp_dir.h"

extern char** environ;

namespace {

using intake::Message;
using intake::MessageServer;

using fixtures::PumpUntil;
using std::chrono::milliseconds;

struct SendRun {
  int status = -1;  // exit code, or -1 when it did not exit in time
  std::string out, err;
};

void Drain(int fd, std::string& into) {
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) into.append(buf, static_cast<size_t>(n));
}

// Runs skelmer-send with the arguments, SKELMER_PASSWORD set to `password` (or unset), and
// `input` on its standard input; pumps events meanwhile so that the listener accepts.
SendRun RunSend(const std::vector<std::string>& args, std::optional<std::string> password,
                const std::string& input = "") {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (std::string(*e).rfind("SKELMER_PASSWORD=", 0) != 0) env.push_back(*e);
  }
  if (password) env.push_back("SKELMER_PASSWORD=" + *password);
  std::vector<char*> envp, argv;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string prog = SKELMER_SEND_PATH;
  argv.push_back(prog.data());
  std::vector<std::string> args_copy = args;
  for (auto& a : args_copy) argv.push_back(a.data());
  argv.push_back(nullptr);

  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) return {};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, prog.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  SendRun run;
  if (rc == 0) {
    if (!input.empty()) (void)!write(in[1], input.data(), input.size());
    close(in[1]);
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    fcntl(err[0], F_SETFL, O_NONBLOCK);
    int wstatus = 0;
    bool exited = false;
    PumpUntil(
        [&] {
          Drain(out[0], run.out);
          Drain(err[0], run.err);
          exited = exited || waitpid(pid, &wstatus, WNOHANG) == pid;
          return exited;
        },
        milliseconds(15000));
    if (!exited) {
      kill(pid, SIGKILL);
      waitpid(pid, &wstatus, 0);
    } else {
      Drain(out[0], run.out);
      Drain(err[0], run.err);
      run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    }
  } else {
    close(in[1]);
  }
  close(out[0]);
  close(err[0]);
  return run;
}

class SkelmerSendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.OnMessages = [this](const std::vector<Message>& batch) {
      got_.insert(got_.end(), batch.begin(), batch.end());
    };
    server_.Port = 0;
    server_.Listen();
    port_ = std::to_string(server_.BoundPort());
    ASSERT_NE(port_, "0");
  }

  std::vector<Message> Got(size_t n) {
    PumpUntil([&] { return got_.size() >= n; });
    std::sort(got_.begin(), got_.end(), [](const Message& a, const Message& b) {
      return std::tie(a.sender, a.text) < std::tie(b.sender, b.text);
    });
    return got_;
  }

  MessageServer server_;
  std::string port_;
  std::vector<Message> got_;
};

TEST_F(SkelmerSendTest, UrlsFromTheCommandLineWithThePasswordFromTheEnvironment) {
  SendRun r = RunSend({"--port", port_, "http://a/1", "ftp://b/2"}, "s3cret");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "OK  http://a/1\nOK  ftp://b/2\n");
  EXPECT_EQ(Got(2), (std::vector<Message>{{"s3cret", "ftp://b/2"}, {"s3cret", "http://a/1"}}));
}

TEST_F(SkelmerSendTest, UrlsFromStandardInputWithThePasswordFromAFile) {
  fixtures::TempDir dir;
  dir.Write("pw", "from file\r\nsecond line\n");
  SendRun r = RunSend({"--host", "127.0.0.1", "--port", port_, "--password-file", dir / "pw", "-"},
                      "from env", "http://x/1\r\n\nhttp://x/2\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "OK  http://x/1\nOK  http://x/2\n");
  EXPECT_EQ(Got(2),
            (std::vector<Message>{{"from file", "http://x/1"}, {"from file", "http://x/2"}}));
}

TEST_F(SkelmerSendTest, NoPasswordAnywhereSendsAnEmptySenderName) {
  SendRun r = RunSend({"--port", port_, "http://e/"}, std::nullopt);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Got(1), (std::vector<Message>{{"", "http://e/"}}));
}

TEST_F(SkelmerSendTest, OverlongUrlIsRefusedAndTheOthersStillGo) {
  SendRun r = RunSend({"--port", port_, std::string(10000, 'u'), "http://ok/"}, "pw");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("9999"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "OK  http://ok/\n");
  EXPECT_EQ(Got(1), (std::vector<Message>{{"pw", "http://ok/"}}));
}

TEST_F(SkelmerSendTest, NoServerMeansFailure) {
  // Bound but not listening, and held so that nothing else takes the port: connects are refused.
  uint16_t port = 0;
  net::Socket held = fixtures::BoundLoopbackSocket(&port);
  SendRun r = RunSend({"--port", std::to_string(port), "http://a/"}, "pw");
  held.Close();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
}

TEST_F(SkelmerSendTest, UsageAndUsageErrors) {
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out_has;
  } cases[] = {
      {{"--help"}, 0, "Usage: skelmer-send"},
      {{}, 2, ""},
      {{"--port", "65536", "http://a/"}, 2, ""},
      {{"--password", "x", "http://a/"}, 2, ""},
      {{"-", "http://a/"}, 2, ""},
  };
  for (const auto& c : cases) {
    SendRun r = RunSend(c.args, "pw");
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.out.find(c.out_has), std::string::npos);
  }
  PumpUntil([] { return false; }, milliseconds(20));
  EXPECT_TRUE(got_.empty());
}

}  // namespace
