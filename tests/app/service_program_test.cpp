// The program as an administrator runs it unattended: headless, under a service manager, with
// the record read from a journal or a pipe. Each test starts the built program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixtures/child_process.h"
#include "tests/fixtures/fake_http_server.h"
#include "tests/fixtures/loopback.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/unprivileged.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

template <typename Pred>
bool WaitUntil(Pred pred, milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(milliseconds(20));
  return pred();
}

std::optional<int> ExitStatus(const std::optional<int>& status) {
  if (!status || !WIFEXITED(*status)) return std::nullopt;
  return WEXITSTATUS(*status);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class ServiceProgramTest : public ::testing::Test {
 protected:
  ServiceProgramTest() {
    std::filesystem::create_directories(dir_.Path() / "home/config");
    std::filesystem::create_directories(dir_.Path() / "dl");
    // Qt wants its runtime folder private.
    std::filesystem::permissions(dir_.Path() / "home", std::filesystem::perms::owner_all);
  }
  std::string Home() const { return dir_ / "home"; }
  std::string SettingsPath() const { return dir_ / "home/config/Skelmer.ini"; }
  void WriteSettings(const std::string& text) const {
    fixtures::TempDir::WriteFile(SettingsPath(), "[Main]\n" + text);
    ::chmod(SettingsPath().c_str(), 0600);
  }
  // `as_nobody`: through setpriv as the unprivileged account, when this runs as root.
  fixtures::ChildProcess Start(std::vector<std::string> env = {},
                               std::vector<std::string> args = {}, bool as_nobody = false) {
    env.insert(env.end(), {"HOME=" + Home(), "XDG_CONFIG_HOME=" + Home() + "/config",
                           "XDG_DATA_HOME=" + Home() + "/data", "XDG_RUNTIME_DIR=" + Home(),
                           "QT_QPA_PLATFORM=offscreen", "PATH=/usr/bin:/bin"});
    std::string path = SKELMER_PATH;
    if (as_nobody && geteuid() == 0) {
      args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", path});
      path = "/usr/bin/setpriv";
    }
    return fixtures::ChildProcess(path, env, dir_ / "out.log", args, dir_ / "err.log");
  }
  std::string StandardError() const { return dir_.Read("err.log"); }
  // Everything below the test's folder to the unprivileged account.
  void GiveAllToNobody() const {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.Path()))
      ASSERT_TRUE(fixtures::GiveToUnprivileged(entry.path().string()));
    ASSERT_TRUE(fixtures::GiveToUnprivileged(dir_.Path().string()));
    ::chmod(dir_.Path().c_str(), 0755);
  }

  fixtures::TempDir dir_;
};

// Headless, a start that cannot work ends with one line that names what and why, and a status
// a service manager acts on: 78 for what the settings must mend, 1 for the folder.
TEST_F(ServiceProgramTest, AStartThatCannotWorkEndsWithOneLineAndItsStatus) {
  const bool root = geteuid() == 0;
  std::ifstream unprivileged_start("/proc/sys/net/ipv4/ip_unprivileged_port_start");
  int first_free = 1024;
  unprivileged_start >> first_free;
  const struct {
    const char* name;
    std::string settings;  // empty: a folder stands at the settings file's path
    bool as_nobody;
    int status;
    std::string line;
  } cases[] = {
      {"port out of range", "Port=99999\nPassword=pw\n", false, 78,
       "cannot start: the port 99999 of " + SettingsPath() + " lies outside 0 to 65535"},
      {"folder missing", "DownloadTo=" + (dir_ / "gone") + "\n", false, 1,
       "cannot start: cannot enter the download folder " + (dir_ / "gone") + ": File not found"},
      {"damaged password", "Port=0\nPassword=enc1:AAAA\n", false, 78,
       "cannot start: The stored server password cannot be read; set it again and restart."},
      {"folder as settings", "", false, 78,
       "cannot start: the settings file " + SettingsPath() + " cannot be read: it is a folder"},
      {"unreadable settings", "Port=0\nchmod000", true, 78,
       "cannot start: the settings file " + SettingsPath() + " cannot be read: Permission denied"},
      {"privileged port", "Port=80\nPassword=pw\n", true, 78,
       "cannot start: cannot listen on 0.0.0.0:80 (Permission denied): the port is not permitted "
       "to this user"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.as_nobody && !root) continue;  // root may read any file and bind any port
    if (std::string(c.name) == "privileged port" && first_free <= 80) continue;
    std::filesystem::remove_all(SettingsPath());
    if (c.settings.empty()) {
      std::filesystem::create_directory(SettingsPath());
    } else if (c.settings.ends_with("chmod000")) {
      WriteSettings(c.settings.substr(0, c.settings.size() - 8));
      ::chmod(SettingsPath().c_str(), 0);
    } else {
      const bool folder = c.settings.find("DownloadTo") != std::string::npos;
      WriteSettings((folder ? "" : "DownloadTo=" + (dir_ / "dl") + "\n") + c.settings);
    }
    if (c.as_nobody) GiveAllToNobody();
    fixtures::ChildProcess program = Start({}, {}, c.as_nobody);
    EXPECT_EQ(ExitStatus(program.WaitFor(seconds(20))), c.status) << StandardError();
    EXPECT_EQ(Lines(StandardError()), std::vector<std::string>{"Skelmer: " + c.line});
  }
}

// Under systemd, standard error is the journal: each line carries its priority, which the journal
// strips, so "grep '^Skelmer:'" still finds them there.
TEST_F(ServiceProgramTest, TheJournalGetsEachLinesPriority) {
  WriteSettings("Port=0\nPassword=pw\nDownloadTo=" + (dir_ / "dl") + "\nKeepList=1\n");
  dir_.Write("err.log", "");
  struct stat st;
  ASSERT_EQ(::stat((dir_ / "err.log").c_str(), &st), 0);
  fixtures::ChildProcess program =
      Start({"JOURNAL_STREAM=" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino)},
            {"--no-such-option"});
  ASSERT_TRUE(WaitUntil([&] { return StandardError().find("listening on") != std::string::npos; },
                        seconds(20)))
      << StandardError();
  program.Signal(SIGTERM);
  EXPECT_EQ(ExitStatus(program.WaitFor(seconds(20))), 0);
  const std::vector<std::string> lines = Lines(StandardError());
  ASSERT_EQ(lines.size(), 5u) << StandardError();
  EXPECT_EQ(lines[0],
            "<4>Skelmer: unknown command-line argument --no-such-option ignored "
            "(skelmer --help lists them)");
  EXPECT_EQ(lines[1], "<4>Skelmer: " + SettingsPath() +
                          " line 5: unknown key KeepList in [Main], "
                          "not used");
  EXPECT_EQ(lines[2], "<6>Skelmer: Skelmer " SKELMER_VERSION " started: settings " +
                          SettingsPath() + ", download folder " + (dir_ / "dl") +
                          ", not keeping lists");
  EXPECT_EQ(lines[3].rfind("<6>Skelmer: listening on 0.0.0.0:", 0), 0u);
  EXPECT_EQ(lines[4], "<6>Skelmer: listener stopped: the program ends");
}

// SIGHUP applies the file as a start would, and a file that cannot be used keeps the running
// settings.
TEST_F(ServiceProgramTest, SighupReadsTheSettingsAgain) {
  const uint16_t first = fixtures::ClosedLoopbackPort();
  WriteSettings("Port=" + std::to_string(first) + "\nDownloadTo=" + (dir_ / "dl") + "\n");
  fixtures::ChildProcess program = Start();
  auto answers = [](uint16_t port) { return fixtures::SendMessage(port, "", "x").size() == 16; };
  ASSERT_TRUE(WaitUntil([&] { return answers(first); }, seconds(20))) << StandardError();

  uint16_t second = fixtures::ClosedLoopbackPort();
  while (second == first) second = fixtures::ClosedLoopbackPort();
  std::filesystem::create_directory(dir_.Path() / "dl2");
  WriteSettings("Port=" + std::to_string(second) + "\nDownloadTo=" + (dir_ / "dl2") +
                "\nPassword=pw\n");
  program.Signal(SIGHUP);
  ASSERT_TRUE(WaitUntil([&] { return answers(second); }, seconds(20))) << StandardError();
  EXPECT_FALSE(answers(first));
  EXPECT_NE(StandardError().find("Skelmer: settings reloaded from " + SettingsPath() + ": port " +
                                 std::to_string(first) + " to " + std::to_string(second) +
                                 ", a server password set, download folder " + (dir_ / "dl") +
                                 " to " + (dir_ / "dl2") + "\n"),
            std::string::npos)
      << StandardError();

  WriteSettings("Port=" + std::to_string(first) + "\nPassword=enc1:AAAA\n");
  program.Signal(SIGHUP);
  ASSERT_TRUE(
      WaitUntil([&] { return StandardError().find("settings not reloaded") != std::string::npos; },
                seconds(20)));
  EXPECT_NE(StandardError().find("Skelmer: settings not reloaded: The stored server password "
                                 "cannot be read; set it again and restart.; the running "
                                 "settings stay\n"),
            std::string::npos);
  EXPECT_TRUE(answers(second));
  program.Signal(SIGTERM);
  EXPECT_EQ(ExitStatus(program.WaitFor(seconds(20))), 0);
}

// A standard error that nobody reads holds up neither the listener nor the end.
TEST_F(ServiceProgramTest, AStandardErrorNobodyReadsHoldsNothingUp) {
  const uint16_t port = fixtures::ClosedLoopbackPort();
  WriteSettings("Port=" + std::to_string(port) + "\nDownloadTo=" + (dir_ / "dl") + "\n");
  const std::string fifo = dir_ / "err.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  // More record lines than the pipe and the record's queue hold, before the listener starts.
  std::vector<std::string> args(3000, std::string(200, 'a'));
  const std::string home = Home();
  fixtures::ChildProcess program(SKELMER_PATH,
                                 {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config",
                                  "XDG_RUNTIME_DIR=" + home, "QT_QPA_PLATFORM=offscreen"},
                                 dir_ / "out.log", args, fifo);
  EXPECT_TRUE(
      WaitUntil([&] { return fixtures::SendMessage(port, "", "http://127.0.0.1/x").size() == 16; },
                seconds(20)));
  program.Signal(SIGTERM);
  EXPECT_EQ(ExitStatus(program.WaitFor(seconds(10))), 0);
  std::string got;
  char buf[65536];
  for (ssize_t n; (n = ::read(reader, buf, sizeof buf)) > 0;) got.append(buf, n);
  ::close(reader);
  // What reached the pipe is whole lines, but for the one whose write the end cut off.
  ASSERT_FALSE(got.empty());
  for (const std::string& line : Lines(got)) EXPECT_EQ(line.rfind("Skelmer: unknown ", 0), 0u);
}

// Text from a hostile server and a hostile sender reaches standard error escaped, with no
// password or query value of a URL in it.
TEST_F(ServiceProgramTest, HostileRepliesAndUrlsReachStandardErrorHarmless) {
  const uint16_t port = fixtures::ClosedLoopbackPort();
  WriteSettings("Port=" + std::to_string(port) + "\nDownloadTo=" + (dir_ / "dl") + "\n");
  fixtures::FakeHttpServer target(
      {{fixtures::Send("HTTP/1.0 403 token=TOKSECRET expired\x1b]0;owned\x07\r\rSkelmer: done "
                       "\xE2\x80\xA8\r\n\r\n")}});
  const std::string here = "127.0.0.1:" + std::to_string(target.Port());
  fixtures::FakeHttpServer redirect({{fixtures::Send(
      "HTTP/1.0 302 Found\r\nLocation: http://u:REDIRPW@" + here + "/t?token=TOKSECRET\r\n\r\n")}});
  fixtures::ChildProcess program = Start();
  const std::string url = "http://127.0.0.1:" + std::to_string(redirect.Port()) +
                          "/\xE2\x80\xAE"
                          "exe.txt?token=TOKSECRET";
  ASSERT_TRUE(
      WaitUntil([&] { return fixtures::SendMessage(port, "", url).size() == 16; }, seconds(20)));
  ASSERT_TRUE(
      WaitUntil([&] { return StandardError().find("error ") != std::string::npos; }, seconds(20)))
      << StandardError();
  program.Signal(SIGTERM);
  EXPECT_EQ(ExitStatus(program.WaitFor(seconds(20))), 0);
  const std::string err = StandardError();
  for (const std::string bad :
       {"\x1b", "\x07", "\xE2\x80\xA8", "\xE2\x80\xAE", "REDIRPW", "TOKSECRET"})
    EXPECT_EQ(err.find(bad), std::string::npos) << bad << " in\n" << err;
  for (size_t at = err.find('\r'); at != std::string::npos; at = err.find('\r', at + 1))
    ADD_FAILURE() << "a CR at " << at << " in\n" << err;
  for (const std::string& line : Lines(err)) EXPECT_EQ(line.rfind("Skelmer: ", 0), 0u) << line;
  EXPECT_NE(err.find("%E2%80%AEexe.txt?..."), std::string::npos) << err;
}

}  // namespace
