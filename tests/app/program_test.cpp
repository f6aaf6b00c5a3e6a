// The program as a service manager or a terminal runs it: started headless, stopped by signals.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/fixtures/child_process.h"
#include "tests/fixtures/fake_ftp_server.h"
#include "tests/fixtures/fake_http_server.h"
#include "tests/fixtures/loopback.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/wait_until.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

bool ExitedWith0(const std::optional<int>& status) {
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

using fixtures::WaitUntil;

std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class ProgramTest : public ::testing::Test {
 protected:
  // Settings for a run that listens on a free loopback port (no password) and downloads into
  // downloads_; `padding` zero bytes after them make the start slow.
  void WriteSettings(uint64_t padding = 0) {
    port_ = fixtures::ClosedLoopbackPort();
    std::filesystem::create_directories(home_.Path() / "config");
    std::ofstream(SettingsPath()) << "[Main]\nPort=" << port_
                                  << "\nDownloadTo=" << downloads_.Path().string() << "\n";
    if (padding > 0)
      std::filesystem::resize_file(SettingsPath(), std::filesystem::file_size(SettingsPath()) +
                                                       padding);  // sparse: no disk used
  }
  std::string SettingsPath() const { return (home_.Path() / "config" / "Skelmer.ini").string(); }
  fixtures::ChildProcess Start() const {
    const std::string home = home_.Path().string();
    return fixtures::ChildProcess(
        SKELMER_PATH,
        {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config", "XDG_DATA_HOME=" + home + "/data",
         "XDG_RUNTIME_DIR=" + home, "QT_QPA_PLATFORM=offscreen"},
        home + "/output.log");
  }
  // Hands `url` to the running program's listener once it accepts.
  bool Send(const std::string& url) const {
    // Each try is a connection: a gentle pace leaves the ports of parallel tests alone.
    return WaitUntil([&] { return fixtures::SendMessage(port_, "", url).size() == 16; },
                     seconds(20), milliseconds(100));
  }

  fixtures::TempDir home_;
  fixtures::TempDir downloads_;
  uint16_t port_ = 0;
};

TEST_F(ProgramTest, StopSignalWaitsForTheTransferAndASecondOneEndsIt) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    WriteSettings();
    fixtures::FakeHttpServer stalls(
        {{fixtures::Send("HTTP/1.0 200 OK\r\n\r\npartial"), fixtures::StaySilent()}});
    fixtures::ChildProcess program = Start();
    ASSERT_TRUE(Send("http://127.0.0.1:" + std::to_string(stalls.Port()) + "/stalled.bin"));
    ASSERT_TRUE(WaitUntil([&] { return downloads_.ReadArriving("stalled.bin") == "partial"; },
                          seconds(20)));

    program.Signal(sig);
    EXPECT_FALSE(program.WaitFor(milliseconds(1500))) << "ended without waiting for the transfer";
    EXPECT_NE(
        Slurp(home_.Path() / "output.log")
            .find("Skelmer: stopping after the transfer of http://127.0.0.1:" +
                  std::to_string(stalls.Port()) + "/stalled.bin; a second request ends it now\n"),
        std::string::npos);
    program.Signal(sig);
    EXPECT_TRUE(ExitedWith0(program.WaitFor(seconds(20))));
    EXPECT_EQ(downloads_.Read("stalled.bin"), "partial");
    std::filesystem::remove(downloads_.Path() / "stalled.bin");
  }
}

// A login that hangs holds the transfer inside a wait: the second stop must still end the program
// at once and record the attempt as the operator's end, not as a failure of the server.
TEST_F(ProgramTest, SecondStopDuringAHangingFtpLoginRecordsCancelled) {
  const struct {
    const char* name;
    const char* silent_verb;  // the first command the server never answers
    size_t commands;          // the client has sent this many when it waits
  } cases[] = {{"after the greeting", "USER", 1}, {"after the login", "TYPE", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteSettings();
    fixtures::FakeFtpScript script;
    script.replies[c.silent_verb] = "";
    fixtures::FakeFtpServer server(script);
    const std::string url = "ftp://127.0.0.1:" + std::to_string(server.Port()) + "/f.bin";
    fixtures::ChildProcess program = Start();
    ASSERT_TRUE(Send(url));
    ASSERT_TRUE(WaitUntil([&] { return server.CommandCount() >= c.commands; }, seconds(20)));

    program.Signal(SIGTERM);
    ASSERT_TRUE(WaitUntil(
        [&] {
          return Slurp(home_.Path() / "output.log").find("stopping after") != std::string::npos;
        },
        seconds(10)));
    program.Signal(SIGTERM);
    EXPECT_TRUE(ExitedWith0(program.WaitFor(seconds(10))));
    const std::string log = Slurp(home_.Path() / "output.log");
    EXPECT_NE(log.find("Skelmer: error " + url + " Cancelled\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("failed"), std::string::npos) << log;
  }
}

TEST_F(ProgramTest, StopSignalWhileTheSettingsAreReadEndsCleanly) {
#if defined(__SANITIZE_ADDRESS__)
  // Reading is about twelve times slower under AddressSanitizer: a smaller file still holds
  // the read open long enough for the signal to come inside it.
  WriteSettings(uint64_t{64} << 20);
#else
  WriteSettings(uint64_t{512} << 20);
#endif
  fixtures::ChildProcess program = Start();
  ASSERT_TRUE(WaitUntil([&] { return program.HoldsOpen(SettingsPath()); }, seconds(20)));
  program.Signal(SIGTERM);
  const std::optional<int> status = program.WaitFor(seconds(60));
  ASSERT_TRUE(status);
  EXPECT_FALSE(WIFSIGNALED(*status)) << "killed by signal " << WTERMSIG(*status);
  EXPECT_TRUE(ExitedWith0(status));
}

// Both programs answer --help and --version on standard output and start nothing, also
// without a display; Qt's own arguments may come with them.
TEST_F(ProgramTest, HelpAndVersionAnswerWithoutStarting) {
  const std::string home = home_.Path().string();
  const struct {
    const char* program;
    std::vector<std::string> args;
    std::string starts;  // what standard output begins with
  } cases[] = {
      {SKELMER_PATH, {"--help"}, "Usage: skelmer "},
      {SKELMER_PATH, {"--version"}, "skelmer " SKELMER_VERSION "\n"},
      {SKELMER_PATH, {"-platform", "offscreen", "--version"}, "skelmer " SKELMER_VERSION "\n"},
      {SKELMER_PATH, {"ignored", "--help", "--version"}, "Usage: skelmer "},
      {SKELMER_SEND_PATH, {"--help"}, "Usage: skelmer-send "},
      {SKELMER_SEND_PATH, {"--version"}, "skelmer-send " SKELMER_VERSION "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.args.back());
    fixtures::ChildProcess program(c.program,
                                   {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config"},
                                   home + "/out.log", c.args, home + "/err.log");
    EXPECT_TRUE(ExitedWith0(program.WaitFor(seconds(20))));
    const std::string out = Slurp(home_.Path() / "out.log");
    EXPECT_EQ(out.substr(0, c.starts.size()), c.starts) << out;
    EXPECT_EQ(Slurp(home_.Path() / "err.log"), "");
    EXPECT_FALSE(std::filesystem::exists(home_.Path() / "Downloads"));
  }
}

// Run from a folder of its own without DownloadTo, the program downloads into the user's
// download folder, which it makes with mode 0700: a URL named like the program leaves the
// program alone.
TEST_F(ProgramTest, WithoutDownloadToTheUserFolderTakesTheDownloads) {
  port_ = fixtures::ClosedLoopbackPort();
  std::filesystem::create_directories(home_.Path() / "config");
  std::ofstream(SettingsPath()) << "[Main]\nPort=" << port_ << "\n";
  const std::filesystem::path own = home_.Path() / "bin" / "skelmer";
  std::filesystem::create_directories(own.parent_path());
  std::filesystem::copy_file(SKELMER_PATH, own);
  const std::string program_bytes = Slurp(own);
  fixtures::FakeHttpServer server({{fixtures::Send("HTTP/1.0 200 OK\r\n\r\nreplaced")}});
  const std::string home = home_.Path().string();
  fixtures::ChildProcess program(
      own.string(),
      {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config", "XDG_DATA_HOME=" + home + "/data",
       "XDG_RUNTIME_DIR=" + home, "QT_QPA_PLATFORM=offscreen"},
      home + "/output.log");
  const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/skelmer";
  ASSERT_TRUE(Send(url));
  const std::filesystem::path fetched = home_.Path() / "Downloads" / "skelmer";
  EXPECT_TRUE(WaitUntil([&] { return Slurp(fetched) == "replaced"; }, seconds(20)));
  program.Signal(SIGTERM);
  EXPECT_TRUE(ExitedWith0(program.WaitFor(seconds(20))));
  EXPECT_TRUE(Slurp(own) == program_bytes) << "the program's own file changed";
  struct stat st {};
  ASSERT_EQ(stat((home_.Path() / "Downloads").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  const std::string log = Slurp(home_.Path() / "output.log");
  EXPECT_NE(log.find("Skelmer: listening on 127.0.0.1:" + std::to_string(port_) + "\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Skelmer: queued 1 URL from 127.0.0.1\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Skelmer: done " + url + " 8 B in "), std::string::npos) << log;
  EXPECT_NE(log.find("Skelmer: listener stopped: the program ends\n"), std::string::npos) << log;
}

}  // namespace
