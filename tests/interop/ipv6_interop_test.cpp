// IPv6 through the queue: URLs with bracketed literals fetched from nginx (HTTP and HTTPS) and
// vsftpd listening on [::1] only, and the FTP login and EPRT as a scripted server on [::1]
// records them. The client trusts the test CA through SSL_CERT_FILE, set for this suite only.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "fetch/ftp_client.h"
#include "fetch/http_client.h"
#include "queue/scheduler.h"
#include "queue/text_list.h"
#include "tests/fetch/http_test_support.h"
#include "tests/fixtures/fake_ftp_server.h"
#include "tests/fixtures/ipv6_loopback.h"
#include "tests/fixtures/loopback.h"
#include "tests/fixtures/nginx_server.h"
#include "tests/fixtures/server_process.h"
#include "tests/fixtures/string_text_list.h"
#include "tests/fixtures/test_pki.h"

namespace {

using fixtures::TestPki;

std::string RandomBytes(size_t n) {
  std::string data(n, '\0');
  std::mt19937 gen(6);
  for (char& c : data) c = static_cast<char>(gen());
  return data;
}

class Ipv6InteropTest : public http_test::InTempDirWithPki {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_IPV6_LOOPBACK();
    http_test::InTempDir::SetUp();
  }

  // The queue's lists after ticks over `urls` (one a line) with fresh clients, until the queue
  // is empty or ten ticks passed.
  struct Lists {
    std::string done, errors;
  };
  static Lists Fetch(const std::string& urls) {
    fixtures::StringTextList current(urls), done, errors;
    fetch::HttpClient http;
    fetch::FtpClient ftp;
    http.Https = true;
    http.ReadTimeout = std::chrono::seconds(10);
    ftp.TimeOut = std::chrono::seconds(5);
    queue::Scheduler scheduler(current, done, errors, http, ftp);
    for (int tick = 0; tick < 10 && current.Count() > 0; ++tick) {
      try {
        scheduler.Timer1Timer();
      } catch (const std::exception& e) {
        ADD_FAILURE() << "the tick ended with " << e.what();
      }
    }
    return {done.Text(), errors.Text()};
  }
};

TEST_F(Ipv6InteropTest, NginxOnIpv6LoopbackOverHttpAndHttps) {
  fixtures::TempDir served;
  const std::string data = RandomBytes(1 << 20);
  served.Write("f.bin", data);
  std::filesystem::create_directory(served.Path() / "sub");
  ::chmod(served.Path().c_str(), 0755);
  const uint16_t plain = fixtures::ClosedLoopbackPort();
  const uint16_t tls = fixtures::ClosedLoopbackPort();
  // A relative Location, as nginx sends it with absolute_redirect off, resolves on the literal.
  const std::string redirect =
      "    absolute_redirect off;\n"
      "    location = /sub/r.bin { return 302 ../f.bin; }\n";
  const std::string cert = "    ssl_certificate " + pki_->CertFile(TestPki::kGood) +
                           ";\n    ssl_certificate_key " + pki_->KeyFile(TestPki::kGood) + ";\n";
  fixtures::NginxServer server(
      fixtures::NginxServer::ServerBlock(plain, false, served.Path(), redirect, "[::1]") +
          fixtures::NginxServer::ServerBlock(tls, true, served.Path(), cert, "[::1]"),
      {plain, tls}, AF_INET6);
  ASSERT_TRUE(server.Up()) << server.ErrorLog();
  ASSERT_FALSE(fixtures::LoopbackAccepts(plain)) << "nginx listens on IPv4 too";

  const std::string urls = "http://[::1]:" + std::to_string(plain) + "/f.bin\n" +
                           "http://[::1]:" + std::to_string(plain) + "/sub/r.bin\n" +
                           "https://[::1]:" + std::to_string(tls) + "/f.bin\n";
  const Lists lists = Fetch(urls);
  EXPECT_EQ(lists.errors, "");
  EXPECT_EQ(lists.done, urls);
  EXPECT_TRUE(dir_.Read("f.bin") == data) << "the file differs from the one served";
  EXPECT_TRUE(dir_.Read("r.bin") == data) << "the redirect's file differs from the one served";
}

TEST_F(Ipv6InteropTest, VsftpdOnIpv6LoopbackTakesEprt) {
  if (::access("/usr/sbin/vsftpd", X_OK) != 0) GTEST_SKIP() << "vsftpd is not installed";
  if (::geteuid() != 0) GTEST_SKIP() << "vsftpd in listen mode needs root here";
  fixtures::TempDir served, conf;
  const std::string data = RandomBytes(1 << 20);
  served.Write("big.bin", data);
  ::chmod(served.Path().c_str(), 0755);
  std::filesystem::create_directory(conf.Path() / "empty");
  ::chmod(conf.Path().c_str(), 0755);
  const uint16_t port = fixtures::ClosedLoopbackPort();
  // pasv off and port on: active mode is the only way, and over IPv6 vsftpd takes EPRT only.
  conf.Write("vsftpd.conf",
             "listen=NO\nlisten_ipv6=YES\nlisten_address6=::1\nbackground=NO\nlisten_port=" +
                 std::to_string(port) + "\nanonymous_enable=YES\nno_anon_password=YES\nanon_root=" +
                 served.Path().string() +
                 "\nlocal_enable=NO\nwrite_enable=NO\nconnect_from_port_20=NO\nport_enable=YES\n"
                 "pasv_enable=NO\nsecure_chroot_dir=" +
                 (conf.Path() / "empty").string() +
                 "\nseccomp_sandbox=NO\nxferlog_enable=NO\nsyslog_enable=NO\n");
  fixtures::ServerProcess server({"/usr/sbin/vsftpd", conf / "vsftpd.conf"}, conf / "log");
  ASSERT_TRUE(server.WaitListening(port, AF_INET6)) << conf.Read("log");

  const std::string url = "ftp://[::1]:" + std::to_string(port) + "/big.bin\n";
  const Lists lists = Fetch(url);
  EXPECT_EQ(lists.errors, "");
  EXPECT_EQ(lists.done, url);
  EXPECT_TRUE(dir_.Read("big.bin") == data) << "the file differs from the one served";
}

// The login of a URL with a bracketed host and a port, and the data port named with EPRT: the
// scripted server records each line and connects to the address EPRT names.
TEST_F(Ipv6InteropTest, FtpLoginAndEprtOnTheWire) {
  fixtures::FakeFtpScript script;
  script.ipv6 = true;
  script.data = "bytes";
  fixtures::FakeFtpServer server(script);
  const std::string port = std::to_string(server.Port());
  const std::string urls = "ftp://user:pw@[::1]:" + port + "/d/f.bin\n";
  const Lists lists = Fetch(urls);
  EXPECT_EQ(lists.errors, "");
  EXPECT_EQ(lists.done, urls);
  EXPECT_EQ(dir_.Read("f.bin"), "bytes");
  std::vector<std::string> commands = server.Commands();
  for (std::string& line : commands) {
    if (line.rfind("EPRT |2|::1|", 0) == 0 && line.back() == '|') line = "EPRT |2|::1|*|";
  }
  EXPECT_EQ(commands, (std::vector<std::string>{"USER user", "PASS pw", "TYPE I", "EPRT |2|::1|*|",
                                                "RETR d/f.bin", "QUIT"}));
}

}  // namespace
