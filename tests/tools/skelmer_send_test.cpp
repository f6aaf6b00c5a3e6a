// The sender tool against the real listener.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "intake/message_server.h"
#include "tests/fixtures/ipv6_loopback.h"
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
  int status = -1;  // exit code, or -1 when it did not exit (in time)
  int signal = 0;   // the signal that ended it
  std::string out, err;
};

void Drain(int fd, std::string& into) {
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) into.append(buf, static_cast<size_t>(n));
}

// A pseudo-terminal whose other end a child takes as its controlling terminal.
class Terminal {
 public:
  Terminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    slave_ = ptsname(master_);
  }
  ~Terminal() {
    if (master_ >= 0) close(master_);
  }
  const std::string& SlavePath() const { return slave_; }
  void Type(const std::string& text) { (void)!write(master_, text.data(), text.size()); }
  // Whether the terminal echoes what is typed now.
  bool Echo() const {
    termios t{};
    return tcgetattr(master_, &t) == 0 && (t.c_lflag & ECHO);
  }
  // Waits until the screen shows `text` (up to 5 s).
  bool Shows(const std::string& text) {
    for (int i = 0; i < 500 && Screen().find(text) == std::string::npos; ++i)
      std::this_thread::sleep_for(milliseconds(10));
    return Screen().find(text) != std::string::npos;
  }
  // What the child wrote to the terminal so far.
  std::string Screen() {
    fcntl(master_, F_SETFL, O_NONBLOCK);
    Drain(master_, screen_);
    return screen_;
  }

 private:
  int master_ = -1;
  std::string slave_;
  std::string screen_;
};

// Runs skelmer-send with the arguments, SKELMER_PASSWORD set to `password` (or unset), and
// `input` on its standard input, in a session of its own: without `tty` it has no terminal,
// with it that one; pumps events meanwhile so that the listener accepts.
SendRun RunSend(const std::vector<std::string>& args, std::optional<std::string> password,
                const std::string& input = "", const std::string& tty = "",
                std::atomic<pid_t>* started = nullptr, milliseconds limit = milliseconds(15000)) {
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
  // Opened after setsid, so the session leader takes it as its controlling terminal.
  if (!tty.empty()) posix_spawn_file_actions_addopen(&fa, 3, tty.c_str(), O_RDWR, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The test ignores SIGPIPE (a sender that exits before reading its input); the sender starts
  // with the default, as from a shell.
  sigset_t sigpipe;
  sigemptyset(&sigpipe);
  sigaddset(&sigpipe, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &sigpipe);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, prog.c_str(), &fa, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  SendRun run;
  if (rc == 0) {
    if (started) *started = pid;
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
        limit);
    if (!exited) {
      kill(pid, SIGKILL);
      waitpid(pid, &wstatus, 0);
    } else {
      Drain(out[0], run.out);
      Drain(err[0], run.err);
      run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
      run.signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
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
  EXPECT_EQ(Got(2), (std::vector<Message>{{"s3cret", "ftp://b/2", "127.0.0.1"},
                                          {"s3cret", "http://a/1", "127.0.0.1"}}));
}

TEST_F(SkelmerSendTest, UrlsFromStandardInputWithThePasswordFromAFile) {
  fixtures::TempDir dir;
  dir.Write("pw", "from file\r\nsecond line\n");
  SendRun r = RunSend({"--host", "127.0.0.1", "--port", port_, "--password-file", dir / "pw", "-"},
                      "from env", "http://x/1\r\n\n \t \r\nhttp://x/2\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "OK  http://x/1\nOK  http://x/2\n");
  EXPECT_EQ(Got(2), (std::vector<Message>{{"from file", "http://x/1", "127.0.0.1"},
                                          {"from file", "http://x/2", "127.0.0.1"}}));
}

// Over IPv6 as over IPv4, a bracketed address too; the listener of no password takes ::1 and
// tells the sender's address as it is.
TEST_F(SkelmerSendTest, ReachesTheListenerOverIpv6) {
  SKIP_WITHOUT_IPV6_LOOPBACK();
  for (const std::string host : {"::1", "[::1]"}) {
    SendRun r = RunSend({"--host", host, "--port", port_, "http://six/" + host}, "pw");
    EXPECT_EQ(r.status, 0) << r.err;
  }
  EXPECT_EQ(Got(2), (std::vector<Message>{{"pw", "http://six/::1", "::1"},
                                          {"pw", "http://six/[::1]", "::1"}}));
}

TEST_F(SkelmerSendTest, AnEmptyPasswordOnlyOnPurpose) {
  const struct {
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string err_has;
  } cases[] = {
      // No source of a password and no terminal to ask on: nothing is sent.
      {{"--port", port_, "-"}, "http://a/\n", 2, "--empty-password"},
      {{"--port", port_, "http://a/"}, "", 2, "no terminal"},
      {{"--port", port_, "--empty-password", "--password-file", "/dev/null", "http://a/"},
       "",
       2,
       "not both"},
      {{"--port", port_, "--empty-password", "-"}, "http://e/\n", 0, ""},
  };
  for (const auto& c : cases) {
    SendRun r = RunSend(c.args, std::nullopt, c.input);
    EXPECT_EQ(r.status, c.status) << c.args.back() << ": " << r.err;
    EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
  }
  EXPECT_EQ(Got(1), (std::vector<Message>{{"", "http://e/", "127.0.0.1"}}));
}

TEST_F(SkelmerSendTest, APasswordSourceThatGivesNoneIsRefusedByName) {
  fixtures::TempDir dir;
  dir.Write("empty", "");
  dir.Write("blank-first", "\nsecond line\n");
  dir.Write("crlf-only", "\r\n");
  std::filesystem::create_directory(dir / "folder");
  const struct {
    std::string file;  // for --password-file; "" for SKELMER_PASSWORD set but empty
    std::string err_has;
  } cases[] = {
      {dir / "folder", "is a folder"},
      {dir / "missing", "cannot read"},
      {dir / "empty", "is empty"},
      {"/dev/null", "is empty"},
      {dir / "blank-first", "first line"},
      {dir / "crlf-only", "first line"},
      {"", "SKELMER_PASSWORD is set but empty"},
  };
  for (const auto& c : cases) {
    SendRun r = c.file.empty()
                    ? RunSend({"--port", port_, "http://a/"}, "")
                    : RunSend({"--port", port_, "--password-file", c.file, "http://a/"}, "env");
    EXPECT_EQ(r.status, 2) << c.err_has << ": " << r.err;
    EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.file), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  fixtures::PumpFor(milliseconds(50));
  EXPECT_TRUE(got_.empty());
}

TEST_F(SkelmerSendTest, EchoedUrlsShowControlBytesEscapedAndAnEmptyUrlIsNotSent) {
  SendRun r = RunSend({"--port", port_, "", "http://a/\x1b[2J\x07\\"}, "pw");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("empty URL"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "OK  http://a/\\x1b[2J\\x07\\\\\n");
  EXPECT_EQ(Got(1), (std::vector<Message>{{"pw", "http://a/\x1b[2J\x07\\", "127.0.0.1"}}));
}

TEST_F(SkelmerSendTest, AsksOnTheTerminalWhileUrlsComeFromStandardInput) {
  Terminal tty;
  ASSERT_FALSE(tty.SlavePath().empty());
  std::thread typist([&] {
    for (int i = 0; i < 500 && tty.Screen().find("Password: ") == std::string::npos; ++i)
      std::this_thread::sleep_for(milliseconds(10));
    tty.Type("typed pw\n");
  });
  SendRun r = RunSend({"--port", port_, "-"}, std::nullopt, "http://t/1\n", tty.SlavePath());
  typist.join();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(tty.Screen().find("typed pw"), std::string::npos) << "echoed: " << tty.Screen();
  EXPECT_EQ(Got(1), (std::vector<Message>{{"typed pw", "http://t/1", "127.0.0.1"}}));
}

TEST_F(SkelmerSendTest, TheTerminalEchoesAgainOnEveryWayOutOfThePrompt) {
  const struct {
    const char* what;
    std::string keys;  // typed at the prompt; empty: SIGTERM
    int signal;        // that ends the program; 0: it goes on and sends
  } cases[] = {
      {"Ctrl+C", "\x03", SIGINT},
      {"Ctrl+\\", "\x1c", SIGQUIT},
      {"SIGTERM", "", SIGTERM},
      // Stopped with echo on, if its process group may stop; quiet again when it goes on.
      {"Ctrl+Z, then the password", "\x1a", 0},
  };
  for (const auto& c : cases) {
    Terminal tty;
    ASSERT_FALSE(tty.SlavePath().empty());
    std::atomic<pid_t> pid{0};
    bool quiet_at_prompt = false, quiet_after_resume = true;
    std::thread typist([&] {
      if (!tty.Shows("Password: ")) return;
      quiet_at_prompt = !tty.Echo();
      if (c.keys.empty()) {
        kill(pid, SIGTERM);
        return;
      }
      tty.Type(c.keys);
      if (c.signal != 0) return;
      std::this_thread::sleep_for(milliseconds(100));
      kill(pid, SIGCONT);
      std::this_thread::sleep_for(milliseconds(100));
      quiet_after_resume = !tty.Echo();
      tty.Type("typed pw\n");
    });
    SendRun r =
        RunSend({"--port", port_, "-"}, std::nullopt, "http://t/1\n", tty.SlavePath(), &pid);
    typist.join();
    EXPECT_TRUE(quiet_at_prompt) << c.what;
    EXPECT_TRUE(tty.Echo()) << c.what << ": echo left off";
    EXPECT_EQ(r.signal, c.signal) << c.what << ": " << r.err;
    if (c.signal == 0) {
      EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
      EXPECT_TRUE(quiet_after_resume) << c.what;
      EXPECT_EQ(tty.Screen().find("typed pw"), std::string::npos) << "echoed: " << tty.Screen();
    }
  }
  EXPECT_EQ(Got(1), (std::vector<Message>{{"typed pw", "http://t/1", "127.0.0.1"}}));
}

TEST_F(SkelmerSendTest, OverlongUrlIsRefusedAndTheOthersStillGo) {
  SendRun r = RunSend({"--port", port_, std::string(10000, 'u'), "http://ok/"}, "pw");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("9999"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "OK  http://ok/\n");
  EXPECT_EQ(Got(1), (std::vector<Message>{{"pw", "http://ok/", "127.0.0.1"}}));
}

TEST_F(SkelmerSendTest, NoServerMeansFailure) {
  // Bound but not listening, and held so that nothing else takes the port: connects are refused.
  uint16_t port = 0;
  net::Socket held = fixtures::BoundLoopbackSocket(&port);
  SendRun r = RunSend({"--port", std::to_string(port), "http://a/"}, "pw");
  held.Close();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("cannot connect to the server: Connection refused"), std::string::npos)
      << r.err;
}

// Answers one connection with `reply` after the first bytes of the message, then closes, or,
// with `hold`, keeps the connection open until destroyed.
class WrongServer {
 public:
  explicit WrongServer(std::string reply, bool hold = false)
      : reply_(std::move(reply)), hold_(hold) {
    listener_ = fixtures::ListenOnLoopback(0, 4, &port_);
    thread_ = std::thread([this] {
      pollfd ready{listener_.Fd(), POLLIN, 0};
      if (poll(&ready, 1, 10000) != 1) return;
      const int c = fixtures::TakeConnection(listener_);
      if (c < 0) return;
      (void)fixtures::ReceiveUpTo(c, 4, 2000);
      fixtures::SendAll(c, reply_);
      for (int i = 0; hold_ && !done_ && i < 6000; ++i)
        std::this_thread::sleep_for(milliseconds(10));
      close(c);
    });
  }
  ~WrongServer() {
    done_ = true;
    thread_.join();
  }
  uint16_t Port() const { return port_; }

 private:
  std::string reply_;
  const bool hold_;
  std::atomic<bool> done_{false};
  net::Socket listener_;
  uint16_t port_ = 0;
  std::thread thread_;
};

TEST_F(SkelmerSendTest, OnlyExactlySkelmersReplyAndItsCloseCountAsSent) {
  const std::string reply = "OK" + std::string(14, ' ');
  const struct {
    std::string reply;
    std::string err_has;
  } cases[] = {
      {"220 FTP ready\r\n", "\"220 FTP ready\\x0d\\x0a\""},
      {"HTTP/1.0 400 Bad Request\r\n", "\"HTTP/1.0 400 Bad Request\\x0d\\x0a\""},
      {"OK", "\"OK\""},
      {"ok              ", "\"ok              \""},
      {reply + " ", "not Skelmer's reply"},
      {reply + "OK" + std::string(14, ' '), "not Skelmer's reply"},
      {"", "no reply"},
  };
  for (const auto& c : cases) {
    WrongServer server(c.reply);
    SendRun r = RunSend({"--port", std::to_string(server.Port()), "http://a/"}, "pw");
    EXPECT_EQ(r.status, 1) << c.reply;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
  }
}

TEST_F(SkelmerSendTest, TheReplyWithoutTheServersCloseIsAFailureAfterThirtySeconds) {
  WrongServer server("OK" + std::string(14, ' '), true);
  const auto start = std::chrono::steady_clock::now();
  SendRun r = RunSend({"--port", std::to_string(server.Port()), "http://a/"}, "pw", "", "", nullptr,
                      milliseconds(45000));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("did not close"), std::string::npos) << r.err;
  EXPECT_GE(took, std::chrono::seconds(29));
  EXPECT_LT(took, std::chrono::seconds(40));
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
