// Downloads from real FTP servers that nobody here wrote, started on loopback for each test:
// vsftpd, which ignores the type, and pyftpdlib, which starts in ASCII type.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/fixtures/loopback.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/interop/ftp_peer.h"

namespace {

using interop::FetchAndCompare;
using interop::RandomFile;
using interop::ServedFolder;
using interop::ServerProcess;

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
  const std::string content = RandomFile();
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
  const std::string content = RandomFile();
  ServedFolder served(content);
  // "daemon" exists everywhere, owns nothing here, has a home folder and no login shell.
  VsftpdFetch(
      "anonymous_enable=NO\nlocal_enable=YES\ncheck_shell=NO\nuserlist_enable=NO\nchroot_local_"
      "user=YES\n"
      "pam_service_name=" +
          pam.Name() + "\nlocal_root=" + served.dir.Path().string() + "\n",
      content, "ftp://daemon:secret@127.0.0.1/big.bin");
}

// vsftpd's Debian default: a local user is not locked in the login folder, so a path is read
// from that folder only when it does not start with "/". The file sits in a folder with a blank;
// the user name is written half encoded, and must reach the server decoded to log in at all.
TEST(FtpInterop, VsftpdLocalUserWithoutChrootAndAFolderWithABlank) {
  std::string why;
  if (!CanRunVsftpd(&why)) GTEST_SKIP() << why;
  if (::access("/lib/x86_64-linux-gnu/security/pam_permit.so", R_OK) != 0)
    GTEST_SKIP() << "pam_permit is not installed";
  PermitAllPamService pam;
  if (!pam.Ok()) GTEST_SKIP() << "cannot write a PAM service file";
  const std::string content = RandomFile();
  ServedFolder served(content);
  const std::filesystem::path folder = served.dir.Path() / "My Folder";
  std::filesystem::create_directory(folder);
  ::chmod(folder.c_str(), 0755);
  std::filesystem::copy_file(served.dir.Path() / "big.bin", folder / "big.bin");

  fixtures::TempDir conf;
  std::filesystem::create_directory(conf.Path() / "empty");
  ::chmod(conf.Path().c_str(), 0755);
  const uint16_t port = fixtures::ClosedLoopbackPort();
  conf.Write("vsftpd.conf",
             VsftpdConf(port, conf,
                        "anonymous_enable=NO\nlocal_enable=YES\ncheck_shell=NO\n"
                        "userlist_enable=NO\nchroot_local_user=NO\n"
                        "pam_service_name=" +
                            pam.Name() + "\nlocal_root=" + served.dir.Path().string() + "\n"));
  ServerProcess server({"/usr/sbin/vsftpd", conf / "vsftpd.conf"}, conf / "log");
  ASSERT_TRUE(server.WaitListening(port)) << conf.Read("log");
  std::string absolute;  // the served folder's path, each "/" written %2F
  for (char c : folder.string()) absolute += c == '/' ? std::string("%2F") : std::string(1, c);
  for (const std::string& url :
       {std::string("ftp://d%61emon:s%40cret@127.0.0.1/My%20Folder/big.bin"),
        "ftp://daemon:x@127.0.0.1/" + absolute + "/big.bin"}) {
    SCOPED_TRACE(url);
    FetchAndCompare(port, content, url);
  }
}

bool HavePyftpdlib() {
  return ::access("/usr/bin/python3", X_OK) == 0 &&
         std::system("/usr/bin/python3 -c 'import pyftpdlib' >/dev/null 2>&1") == 0;
}

// Starts pyftpdlib on `served` (anonymous, or for one user) and fetches big.bin from it.
void PyftpdlibFetch(const std::vector<std::string>& login, const std::string& url) {
  // It starts in ASCII type, where it would send each LF as CR LF.
  const std::string content = RandomFile();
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
