// Downloads from real FTP servers on 127.0.0.1:21, the port the client always uses, each started
// by its test and stopped afterwards: proftpd and pure-ftpd, which send in ASCII type unless told
// otherwise, and twisted's server, which ignores the type. Each serves a binary file of several
// MiB, which must arrive byte for byte, and lacks another.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/fixtures/loopback.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/interop/ftp_peer.h"

namespace {

namespace fs = std::filesystem;
using interop::FetchAndCompare;
using interop::FetchThroughQueue;
using interop::QueueResult;
using interop::RandomFile;
using interop::ServedFolder;
using interop::ServerProcess;

constexpr uint16_t kFtpPort = 21;

// Port 21 for one test at a time, across the suites and the checkouts of this machine.
class Port21Lock {
 public:
  Port21Lock() {
    fd_ = ::open("/tmp/skelmer-ftp-port-21.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    for (int i = 0; fd_ >= 0 && i < 1200 && !held_; ++i) {
      held_ = ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
      if (!held_) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  ~Port21Lock() {
    if (fd_ >= 0) ::close(fd_);  // releases the lock
  }
  Port21Lock(const Port21Lock&) = delete;
  Port21Lock& operator=(const Port21Lock&) = delete;
  bool Held() const { return held_; }

 private:
  int fd_ = -1;
  bool held_ = false;
};

class Port21Test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "a server on port 21 needs root";
    ASSERT_TRUE(lock_.Held()) << "port 21 stayed locked by another test for two minutes";
    ASSERT_FALSE(fixtures::LoopbackAccepts(kFtpPort))
        << "another server listens on port 21 (a system FTP server? stop it for the tests)";
  }

  // The checks every server gets: the file arrives byte for byte and its URL is done; a missing
  // file is an error, and no file is made.
  static void Check(const std::string& content, const std::string& url_base) {
    FetchAndCompare(kFtpPort, content, url_base + "big.bin");
    const std::string missing_url = url_base + "missing.bin";
    QueueResult missing = FetchThroughQueue(missing_url, kFtpPort);
    EXPECT_EQ(missing.done, "");
    EXPECT_EQ(missing.errors,
              missing_url + " The FTP Component was unable to download this file.\n");
    EXPECT_FALSE(missing.file_made);
  }

  Port21Lock lock_;
  fixtures::TempDir conf_;  // the server's configuration and logs
};

// Where ./test.sh unpacked the servers that cannot be installed beside vsftpd (empty: nowhere).
const fs::path kUnpacked = SKELMER_FTP_PEERS;
const char kNotUnpacked[] = "built without SKELMER_FTP_PEERS (./test.sh sets it)";

std::string ProftpdConf(const fs::path& dir, const fs::path& root) {
  const std::string d = dir.string();
  return "ServerType standalone\nDefaultAddress 127.0.0.1\nSocketBindTight on\nPort 21\n"
         "User nobody\nGroup nogroup\nPidFile " +
         d + "/proftpd.pid\nScoreboardFile " + d + "/proftpd.scoreboard\nSystemLog " + d +
         "/proftpd.log\nTransferLog none\nWtmpLog off\nDelayTable none\nUseReverseDNS off\n"
         "UseFtpUsers off\n<Anonymous " +
         root.string() +
         ">\n  User nobody\n  Group nogroup\n  UserAlias anonymous nobody\n"
         "  RequireValidShell off\n</Anonymous>\n";
}

TEST_F(Port21Test, ProftpdAnonymous) {
  if (kUnpacked.empty()) GTEST_SKIP() << kNotUnpacked;
  const std::string binary = kUnpacked / "usr/sbin/proftpd";
  ASSERT_EQ(::access(binary.c_str(), X_OK), 0) << binary << " is missing";
  const std::string content = RandomFile();
  ServedFolder served(content);
  conf_.Write("proftpd.conf", ProftpdConf(conf_.Path(), served.dir.Path()));
  ServerProcess server({binary, "-n", "-q", "-c", conf_ / "proftpd.conf"}, conf_ / "out");
  ASSERT_TRUE(server.WaitListening(kFtpPort)) << conf_.Read("out") << conf_.Read("proftpd.log");
  Check(content, "ftp://127.0.0.1/");
}

// SHA-512 crypt of "pa55" with the salt "skelmer": pure-pw's own hash costs seconds per login.
const char kPasswordHash[] =
    "$6$skelmer$dvIElaYWF74/"
    "FSyhxx6QHXQpGLHHNHFHXoP20Mie5NDNasQ3Eo7pQiXowX3EjKLM0rIsRE49QtuPm71HgPnWE.";

TEST_F(Port21Test, PureFtpdNamedUser) {
  if (kUnpacked.empty()) GTEST_SKIP() << kNotUnpacked;
  const std::string binary = kUnpacked / "usr/sbin/pure-ftpd";
  const std::string pure_pw = kUnpacked / "usr/bin/pure-pw";
  ASSERT_EQ(::access(binary.c_str(), X_OK), 0) << binary << " is missing";
  const std::string content = RandomFile();
  ServedFolder served(content);
  // One virtual user, "tester", who is the unprivileged "nobody" in the served folder.
  conf_.Write("users", std::string("tester:") + kPasswordHash +
                           ":65534:65534::" + served.dir.Path().string() + "/./::::::::::::\n");
  const std::string mkdb = pure_pw + " mkdb " + conf_ / "users.pdb" + " -f " + conf_ / "users";
  ASSERT_EQ(std::system(mkdb.c_str()), 0) << mkdb;
  ServerProcess server(
      {binary, "-S", "127.0.0.1,21", "-l", "puredb:" + conf_ / "users.pdb", "-E", "-H", "-A"},
      conf_ / "out");
  ASSERT_TRUE(server.WaitListening(kFtpPort)) << conf_.Read("out");
  Check(content, "ftp://tester:pa55@127.0.0.1/");
}

TEST_F(Port21Test, TwistedAnonymous) {
  if (std::system("/usr/bin/python3 -c 'import twisted.protocols.ftp' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3-twisted is not installed";
  const std::string content = RandomFile();
  ServedFolder served(content);
  ServerProcess server(
      {"/usr/bin/python3", SKELMER_TWISTED_FTP_SERVER, served.dir.Path().string(), "21"},
      conf_ / "out");
  ASSERT_TRUE(server.WaitListening(kFtpPort)) << conf_.Read("out");
  Check(content, "ftp://127.0.0.1/");
}

}  // namespace
