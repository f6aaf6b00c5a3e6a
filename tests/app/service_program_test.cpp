// The program as an administrator runs it unattended: headless, under a service manager, with
// the record read from a journal or a pipe. Each test starts the built program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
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
#include "tests/fixtures/wait_until.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

using fixtures::WaitUntil;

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

// The service manager's end of NOTIFY_SOCKET: a datagram socket in a test's folder that keeps
// what the program tells it, each with the time it came.
class NotifySocket {
 public:
  using Clock = std::chrono::steady_clock;
  struct Note {
    Clock::time_point at;
    std::string text;
  };

  explicit NotifySocket(const std::string& path) : path_(path) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fd_ < 0 || path.size() >= sizeof address.sun_path) throw std::runtime_error("no socket");
    std::memcpy(address.sun_path, path.c_str(), path.size());
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      throw std::runtime_error("cannot bind " + path);
  }
  ~NotifySocket() { ::close(fd_); }
  NotifySocket(const NotifySocket&) = delete;
  NotifySocket& operator=(const NotifySocket&) = delete;

  const std::string& Path() const { return path_; }
  // Keeps what arrives during `limit`, or until a note that starts with `until` came.
  bool Receive(milliseconds limit, const std::string& until = "\x01") {
    const auto end = Clock::now() + limit;
    for (auto now = Clock::now(); now < end; now = Clock::now()) {
      pollfd p{fd_, POLLIN, 0};
      const auto left = std::chrono::duration_cast<milliseconds>(end - now).count();
      if (::poll(&p, 1, static_cast<int>(std::max<int64_t>(left, 1))) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n < 0) continue;
      notes_.push_back({Clock::now(), std::string(buf, n)});
      if (notes_.back().text.rfind(until, 0) == 0) return true;
    }
    return false;
  }
  // The notes other than the watchdog's pings, in their order.
  std::vector<std::string> Told() const {
    std::vector<std::string> told;
    for (const Note& note : notes_) {
      if (note.text != "WATCHDOG=1") told.push_back(note.text.substr(0, note.text.find('\n')));
    }
    return told;
  }
  std::vector<Clock::time_point> Pings() const {
    std::vector<Clock::time_point> pings;
    for (const Note& note : notes_) {
      if (note.text == "WATCHDOG=1") pings.push_back(note.at);
    }
    return pings;
  }

 private:
  std::string path_;
  int fd_ = -1;
  std::vector<Note> notes_;
};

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

// The web view asks for the password a SIGHUP gave, not for the one of the start; without a
// password it is off.
TEST_F(ServiceProgramTest, SighupGivesTheWebViewTheNewPassword) {
  const uint16_t web = fixtures::ClosedLoopbackPort();
  const std::string start = "Port=0\nDownloadTo=" + (dir_ / "dl") +
                            "\nWebAddress=127.0.0.1\nWebPort=" + std::to_string(web) + "\n";
  WriteSettings(start + "Password=old1\n");
  fixtures::ChildProcess program = Start();
  // The status of a state call with `auth`; 0 when nothing answers.
  auto status = [web](const std::string& auth) {
    const int fd = fixtures::ConnectLoopback(web);
    if (fd < 0) return 0;
    fixtures::SendAll(fd, "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic " +
                              auth + "\r\nConnection: close\r\n\r\n");
    const std::string reply = fixtures::ReceiveUpTo(fd, 12, 5000);
    ::close(fd);
    return reply.size() == 12 ? std::stoi(reply.substr(9, 3)) : 0;
  };
  const std::string old_auth = "dTpvbGQx";  // u:old1
  const std::string new_auth = "dTpuZXcy";  // u:new2
  ASSERT_TRUE(WaitUntil([&] { return status(old_auth) == 200; }, seconds(20))) << StandardError();

  WriteSettings(start + "Password=new2\n");
  program.Signal(SIGHUP);
  ASSERT_TRUE(WaitUntil([&] { return status(new_auth) == 200; }, seconds(20))) << StandardError();
  EXPECT_EQ(status(old_auth), 401);

  WriteSettings(start);
  program.Signal(SIGHUP);
  EXPECT_TRUE(WaitUntil([&] { return status(new_auth) == 0; }, seconds(20))) << StandardError();
  program.Signal(SIGTERM);
  EXPECT_EQ(ExitStatus(program.WaitFor(seconds(20))), 0);
}

// Under a service manager (Type=notify, WatchdogSec): ready only once the listener listens (not
// while its port is taken), watchdog pings at half the interval asked, a reload between
// RELOADING=1 and READY=1, and STOPPING=1 at the close request.
TEST_F(ServiceProgramTest, TheServiceManagerIsToldWhatTheProgramDoes) {
  NotifySocket manager(dir_ / "notify");
  uint16_t port = 0;
  std::optional<net::Socket> taken = fixtures::ListenOnLoopback(0, 1, &port);
  WriteSettings("Port=" + std::to_string(port) + "\nPassword=pw\nDownloadTo=" + (dir_ / "dl") +
                "\n");
  fixtures::ChildProcess program =
      Start({"NOTIFY_SOCKET=" + manager.Path(), "WATCHDOG_USEC=1000000"});
  ASSERT_TRUE(WaitUntil([&] { return StandardError().find("trying again") != std::string::npos; },
                        seconds(20)))
      << StandardError();
  manager.Receive(milliseconds(2500));
  EXPECT_EQ(manager.Told(), std::vector<std::string>{});

  taken.reset();
  ASSERT_TRUE(manager.Receive(seconds(20), "READY=1")) << StandardError();
  EXPECT_EQ(fixtures::SendMessage(port, "pw", "http://127.0.0.1:9/a").size(), 16u);
  program.Signal(SIGHUP);
  ASSERT_TRUE(manager.Receive(seconds(20), "RELOADING=1")) << StandardError();
  ASSERT_TRUE(manager.Receive(seconds(20), "READY=1")) << StandardError();
  manager.Receive(milliseconds(1500));
  program.Signal(SIGTERM);
  EXPECT_TRUE(manager.Receive(seconds(20), "STOPPING=1"));
  EXPECT_EQ(ExitStatus(program.WaitFor(seconds(20))), 0);
  EXPECT_EQ(manager.Told(),
            (std::vector<std::string>{"READY=1", "RELOADING=1", "READY=1", "STOPPING=1"}));

  // Half of WATCHDOG_USEC: more often floods the manager, rarer than the whole gets it killed.
  const std::vector<NotifySocket::Clock::time_point> pings = manager.Pings();
  ASSERT_GE(pings.size(), 6u);
  for (size_t i = 1; i < pings.size(); ++i) {
    const auto gap = std::chrono::duration_cast<milliseconds>(pings[i] - pings[i - 1]).count();
    EXPECT_GE(gap, 250) << "ping " << i;
    EXPECT_LT(gap, 1000) << "ping " << i;
  }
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
