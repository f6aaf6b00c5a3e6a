// Downloads from real FTP servers that nobody here wrote, started on loopback for each test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fetch/ftp_client.h"
#include "fetch/http_client.h"
#include "queue/scheduler.h"
#include "queue/text_list.h"
#include "tests/fetch/ftp_test_support.h"
#include "tests/fixtures/loopback.h"
#include "tests/fixtures/temp_dir.h"

namespace {

constexpr size_t kFileSize = 5 * 1024 * 1024;

// A server process in a process group of its own, stopped (group and all) when this ends.
class ServerProcess {
 public:
  ServerProcess(const std::vector<std::string>& argv, const std::string& log) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) {
        ::dup2(fd, 1);
        ::dup2(fd, 2);
      }
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    if (pid_ > 0) ::setpgid(pid_, pid_);  // either side may win the race
  }
  ~ServerProcess() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGTERM);
    for (int i = 0; i < 200; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  bool Running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

  // Waits (up to 5 s) until something accepts connections on 127.0.0.1:port.
  bool WaitListening(uint16_t port) const {
    for (int i = 0; i < 100 && Running(); ++i) {
      if (fixtures::LoopbackAccepts(port)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

 private:
  pid_t pid_ = -1;
};

std::string Generated(bool with_lf) {
  std::mt19937 gen(20240611);
  std::string s(kFileSize, '\0');
  for (char& c : s) {
    c = static_cast<char>(gen() & 0xff);
    if (!with_lf && c == '\n') c = 'n';
  }
  return s;
}

// A folder the server's unprivileged user can read, holding the file to serve.
struct ServedFolder {
  explicit ServedFolder(const std::string& content) {
    ::chmod(dir.Path().c_str(), 0755);
    dir.Write("big.bin", content);
    ::chmod((dir.Path() / "big.bin").c_str(), 0644);
  }
  fixtures::TempDir dir;
};

// Fetches the URL (of big.bin) through the queue and checks it against `want`.
void FetchAndCompare(uint16_t port, const std::string& want,
                     const std::string& url = "ftp://127.0.0.1/big.bin") {
  ftptest::InTempDir downloads;
  queue::StringTextList current(url + "\n"), done, errors;
  fetch::HttpClient http;
  fetch::FtpClient ftp;
  ftp.Port = port;
  ftp.TimeOut = std::chrono::milliseconds(5000);
  queue::Scheduler scheduler(current, done, errors, http, ftp);
  scheduler.Timer1Timer();
  EXPECT_EQ(errors.Text(), "");
  EXPECT_EQ(done.Text(), url + "\n");
  std::string got = downloads.Read("big.bin");
  EXPECT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want) << "the file differs from what the server sent";
}

// vsftpd's configuration for one test, listening on 127.0.0.1:port and serving `root`.
std::string VsftpdConf(uint16_t port, const fixtures::TempDir& conf, const std::string& login) {
  return "listen=YES\nlisten_ipv6=NO\nbackground=NO\nlisten_address=127.0.0.1\n"
         "listen_port=" +
         std::to_string(port) + "\n" + login +
         "write_enable=NO\nconnect_from_port_20=NO\nport_enable=YES\npasv_enable=NO\n"
         "secure_chroot_dir=" +
         (conf.Path() / "empty").string() +
         "\nseccomp_sandbox=NO\nxferlog_enable=NO\nsyslog_enable=NO\n";
}

// Runs vsftpd with `login` lines in its configuration and fetches big.bin through `url`.
void VsftpdFetch(const std::string& login, const std::string& content, const std::string& url) {
  fixtures::TempDir conf;
  std::filesystem::create_directory(conf.Path() / "empty");
  ::chmod(conf.Path().c_str(), 0755);
  const uint16_t port = fixtures::ClosedLoopbackPort();
  conf.Write("vsftpd.conf", VsftpdConf(port, conf, login));
  ServerProcess server({"/usr/sbin/vsftpd", conf / "vsftpd.conf"}, conf / "log");
  ASSERT_TRUE(server.WaitListening(port)) << conf.Read("log");
  FetchAndCompare(port, content, url);
}

bool CanRunVsftpd(std::string* why) {
  if (::access("/usr/sbin/vsftpd", X_OK) != 0)
    *why = "vsftpd is not installed";
  else if (::geteuid() != 0)
    *why = "vsftpd in listen mode needs root here";
  return why->empty();
}

TEST(FtpInterop, VsftpdAnonymous) {
  std::string why;
  if (!CanRunVsftpd(&why)) GTEST_SKIP() << why;
  const std::string content = Generated(true);  // vsftpd sends binary without TYPE
  ServedFolder served(content);
  VsftpdFetch("anonymous_enable=YES\nno_anon_password=YES\nanon_root=" +
                  served.dir.Path().string() + "\nlocal_enable=NO\n",
              content, "ftp://127.0.0.1/big.bin");
}

// A PAM service of the test's own that accepts the login, so that an existing unprivileged
// account can log in with USER and PASS without touching the system's user database.
class PermitAllPamService {
 public:
  PermitAllPamService() {
    path_ = "/etc/pam.d/skelmer-ftp-test-" + std::to_string(::getpid());
    FILE* f = std::fopen(path_.c_str(), "w");
    if (!f) return;
    ok_ = std::fputs(
              "auth required pam_permit.so\naccount required pam_permit.so\n"
              "session required pam_permit.so\n",
              f) >= 0;
    ok_ = std::fclose(f) == 0 && ok_;
  }
  ~PermitAllPamService() { ::unlink(path_.c_str()); }
  bool Ok() const { return ok_; }
  std::string Name() const { return std::filesystem::path(path_).filename().string(); }

 private:
  std::string path_;
  bool ok_ = false;
};

TEST(FtpInterop, VsftpdLocalUser) {
  std::string why;
  if (!CanRunVsftpd(&why)) GTEST_SKIP() << why;
  if (::access("/lib/x86_64-linux-gnu/security/pam_permit.so", R_OK) != 0)
    GTEST_SKIP() << "pam_permit is not installed";
  PermitAllPamService pam;
  if (!pam.Ok()) GTEST_SKIP() << "cannot write a PAM service file";
  const std::string content = Generated(true);
  ServedFolder served(content);
  // "daemon" exists everywhere, owns nothing here, has a home folder and no login shell.
  VsftpdFetch(
      "anonymous_enable=NO\nlocal_enable=YES\ncheck_shell=NO\nuserlist_enable=NO\nchroot_local_"
      "user=YES\n"
      "pam_service_name=" +
          pam.Name() + "\nlocal_root=" + served.dir.Path().string() + "\n",
      content, "ftp://daemon:secret@127.0.0.1/big.bin");
}

bool HavePyftpdlib() {
  return ::access("/usr/bin/python3", X_OK) == 0 &&
         std::system("/usr/bin/python3 -c 'import pyftpdlib' >/dev/null 2>&1") == 0;
}

// Starts pyftpdlib on `served` (anonymous, or for one user) and fetches big.bin from it.
void PyftpdlibFetch(const std::vector<std::string>& login, const std::string& url) {
  // It starts in ASCII representation and would send each LF as CR LF: serve none.
  const std::string content = Generated(false);
  ServedFolder served(content);
  fixtures::TempDir logs;
  const uint16_t port = fixtures::ClosedLoopbackPort();
  std::vector<std::string> argv = {"/usr/bin/python3",
                                   "-m",
                                   "pyftpdlib",
                                   "-i",
                                   "127.0.0.1",
                                   "-p",
                                   std::to_string(port),
                                   "-d",
                                   served.dir.Path().string()};
  argv.insert(argv.end(), login.begin(), login.end());
  ServerProcess server(argv, logs / "log");
  ASSERT_TRUE(server.WaitListening(port)) << logs.Read("log");
  FetchAndCompare(port, content, url);
}

TEST(FtpInterop, PyftpdlibAnonymous) {
  if (!HavePyftpdlib()) GTEST_SKIP() << "pyftpdlib for /usr/bin/python3 is not installed";
  PyftpdlibFetch({}, "ftp://127.0.0.1/big.bin");
}

TEST(FtpInterop, PyftpdlibNamedUser) {
  if (!HavePyftpdlib()) GTEST_SKIP() << "pyftpdlib for /usr/bin/python3 is not installed";
  PyftpdlibFetch({"-u", "tester", "-P", "pa55"}, "ftp://tester:pa55@127.0.0.1/big.bin");
}

}  // namespace
