// URLs with IPv6 literals, and the HTTP, HTTPS and FTP clients over the IPv6 loopback against
// scripted servers on [::1].
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fetch/ftp_client.h"
#include "fetch/http_client.h"
#include "fetch/http_request.h"
#include "fetch/http_url.h"
#include "fetch/ip_literal.h"
#include "fetch/port_argument.h"
#include "net/resolve.h"
#include "tests/fetch/ftp_test_support.h"
#include "tests/fetch/http_test_support.h"
#include "tests/fixtures/fake_ftp_server.h"
#include "tests/fixtures/fake_http_server.h"
#include "tests/fixtures/ipv6_loopback.h"
#include "tests/fixtures/private_hosts.h"
#include "tests/fixtures/test_pki.h"

namespace {

using namespace fixtures;
using http_test::RunGet;

TEST(Ipv6Url, BracketedLiteralsKeepTheirColonsOutOfThePort) {
  const struct {
    std::string url;
    std::string host;  // as the Host line and a redirect write it
    int port;
    std::string path;
    std::string bare;  // what the lookup and TLS get
  } rows[] = {
      {"http://[::1]:8080/f", "[::1]", 8080, "/f", "::1"},
      {"http://[::1]/f", "[::1]", 80, "/f", "::1"},
      {"https://[::1]/f", "[::1]", 443, "/f", "::1"},
      {"http://[2001:db8::7]:81/a:b/c", "[2001:db8::7]", 81, "/a:b/c", "2001:db8::7"},
      {"http://[::1]", "[::1]", 80, "/", "::1"},
      {"http://h:8080/f", "h", 8080, "/f", "h"},  // without brackets, as before
      {"http://127.0.0.1:81/f", "127.0.0.1", 81, "/f", "127.0.0.1"},
      // Brackets that hold no IPv6 address are no literal: the first ":" starts the port.
      {"http://[v1.x]:81/f", "[v1.x]", 81, "/f", "[v1.x]"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.url);
    const fetch::HttpTarget t = fetch::ReadHttpUrl(r.url, "", 0, false, true);
    EXPECT_EQ(t.host, r.host);
    EXPECT_EQ(t.port, r.port);
    EXPECT_EQ(t.path, r.path);
    EXPECT_EQ(fetch::BareHost(t.host), r.bare);
  }
  EXPECT_EQ(fetch::PortColon("[::1]:21"), 5u);
  EXPECT_EQ(fetch::PortColon("[::1]"), std::string::npos);
  EXPECT_EQ(fetch::PortColon("[::1]x:21"), std::string::npos) << "junk after the literal";
  EXPECT_EQ(fetch::PortColon("h:21"), 1u);
  EXPECT_EQ(fetch::BareHost("[::1"), "[::1");

  const auto host_line = [](const std::string& host, int port, bool tls) {
    const std::string r = fetch::BuildHttpRequest({"/f", host, port, "", "", "", tls});
    const size_t at = r.find("Host: ");
    return r.substr(at, r.find("\r\n", at) - at);
  };
  EXPECT_EQ(host_line("[::1]", 8080, false), "Host: [::1]:8080");
  EXPECT_EQ(host_line("[::1]", 443, true), "Host: [::1]");
}

TEST(Ipv6Url, DataPortCommandByFamily) {
  EXPECT_EQ(fetch::DataPortCommand(*net::Address::Parse("127.0.0.1", 0x1234)),
            "PORT 127,0,0,1,18,52");
  EXPECT_EQ(fetch::DataPortCommand(*net::Address::Parse("::1", 50000)), "EPRT |2|::1|50000|");
  EXPECT_EQ(fetch::DataPortCommand(*net::Address::Parse("2001:DB8::5", 21)),
            "EPRT |2|2001:db8::5|21|");
}

class Ipv6ClientTest : public http_test::InTempDirWithPki {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_IPV6_LOOPBACK();
    http_test::InTempDir::SetUp();
  }
  static ServerTlsSetup Tls(TestPki::Cert c) { return {pki_->CertFile(c), pki_->KeyFile(c)}; }
};

TEST_F(Ipv6ClientTest, HttpGetAndARelativeRedirectStayOnTheLiteral) {
  FakeHttpServer server({{Send("HTTP/1.0 302 Found\r\nLocation: /d/g.bin\r\n\r\n")},
                         {Send("HTTP/1.0 200 OK\r\n\r\nsix six")}},
                        0, std::nullopt, AF_INET6);
  const std::string port = std::to_string(server.Port());
  fetch::HttpClient client;
  EXPECT_EQ(RunGet(client, "http://[::1]:" + port + "/d/f.bin", "f.bin"), "success");
  EXPECT_EQ(dir_.Read("f.bin"), "six six");
  const std::vector<std::string> requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].substr(0, requests[0].find("\r\n")), "GET /d/f.bin HTTP/1.0");
  EXPECT_EQ(requests[1].substr(0, requests[1].find("\r\n")), "GET /d/g.bin HTTP/1.0");
  for (const std::string& r : requests)
    EXPECT_NE(r.find("\r\nHost: [::1]:" + port + "\r\n"), std::string::npos) << r;
}

// A name with both loopback addresses reaches a server that listens on either one alone: the
// address the resolver gives first is refused for one of the two, and the next one is tried.
TEST_F(Ipv6ClientTest, ANameReachesTheServerOnWhicheverAddressItListens) {
  for (const int family : {AF_INET6, AF_INET}) {
    SCOPED_TRACE(family == AF_INET6 ? "server on ::1" : "server on 127.0.0.1");
    std::error_code ec;
    std::filesystem::remove(dir_.Path() / "f", ec);
    const ChildOutcome out =
        RunWithHosts("127.0.0.1 both.skelmer.test\n::1 both.skelmer.test\n", [family] {
          std::string addresses;
          for (const net::Address& a : net::Resolve("both.skelmer.test"))
            addresses += a.Text() + ",";
          FakeHttpServer server({{Send("HTTP/1.0 200 OK\r\n\r\nhere")}}, 0, std::nullopt, family);
          fetch::HttpClient client;
          const std::string url =
              "http://both.skelmer.test:" + std::to_string(server.Port()) + "/f";
          return addresses + " " + RunGet(client, url, "f");
        });
    if (!out.skipped.empty()) GTEST_SKIP() << "no private hosts file here: " << out.skipped;
    EXPECT_TRUE(out.output == "::1,127.0.0.1, success" || out.output == "127.0.0.1,::1, success")
        << out.output;
    EXPECT_EQ(dir_.Read("f"), "here");
  }
}

TEST_F(Ipv6ClientTest, HttpsChecksTheAddressAgainstTheCertificate) {
  const struct {
    TestPki::Cert cert;
    std::string want, want_cause;
  } rows[] = {
      {TestPki::kGood, "success", ""},
      {TestPki::kWrongHost, "failure", "TLS: IP address does not match the certificate"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(TestPki::Name(r.cert));
    std::error_code ec;
    std::filesystem::remove(dir_.Path() / "f", ec);
    FakeHttpServer server({{Send("HTTP/1.0 200 OK\r\n\r\nsecure")}}, 0, Tls(r.cert), AF_INET6);
    fetch::HttpClient client;
    client.Https = true;
    const std::string url = "https://[::1]:" + std::to_string(server.Port()) + "/f";
    EXPECT_EQ(RunGet(client, url, "f"), r.want);
    EXPECT_EQ(client.FailureCause, r.want_cause);
    EXPECT_EQ(dir_.Exists("f"), r.want == "success");
    if (r.want == "success") {
      EXPECT_EQ(dir_.Read("f"), "secure");
    }
  }
}

TEST_F(Ipv6ClientTest, FtpNamesItsDataPortWithEprt) {
  FakeFtpScript script;
  script.ipv6 = true;
  script.data = "over six";
  FakeFtpServer server(script);
  fetch::FtpClient client;
  client.Host = "[::1]";
  client.Port = server.Port();
  client.UserID = "u";
  client.Password = "p";
  client.TimeOut = std::chrono::milliseconds(3000);
  std::vector<std::string> events;
  client.OnSuccess = [&] {
    events.push_back("Success");
    client.Disconnect();
  };
  client.OnFailure = [&](bool& handled) {
    events.push_back("Failure");
    handled = true;
    client.Disconnect();
  };
  client.OnError = [&](uint16_t no, const std::string& msg) {
    events.push_back("Error " + std::to_string(no) + " " + msg);
    client.Disconnect();
  };
  client.OnConnectionFailed = [&] { events.push_back("ConnectionFailed"); };
  client.Connect();
  client.Download("f.bin", "f.bin");
  EXPECT_EQ(events, std::vector<std::string>{"Success"});
  EXPECT_EQ(dir_.Read("f.bin"), "over six");

  std::vector<std::string> commands = server.Commands();
  for (std::string& line : commands) {
    // The port differs from run to run; the data connection made to it shows it right.
    if (line.rfind("EPRT |2|::1|", 0) == 0 && line.back() == '|') line = "EPRT |2|::1|*|";
  }
  EXPECT_EQ(commands, (std::vector<std::string>{"USER u", "PASS p", "TYPE I", "EPRT |2|::1|*|",
                                                "RETR f.bin", "QUIT"}));
}

}  // namespace
