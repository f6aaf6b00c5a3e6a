// https entries through the scheduler and the real clients, against nginx with TLS on loopback
// and servers that let no handshake finish. The client trusts the test CA through
// SSL_CERT_FILE, set for this suite only.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>

#include "fetch/ftp_client.h"
#include "fetch/http_client.h"
#include "queue/scheduler.h"
#include "queue/text_list.h"
#include "tests/fetch/http_test_support.h"
#include "tests/fixtures/hostile_tls_server.h"
#include "tests/fixtures/string_text_list.h"
#include "tests/fixtures/test_pki.h"
#include "tests/fixtures/tls_nginx.h"

namespace {

using namespace std::chrono_literals;
using fixtures::HostileTlsServer;
using fixtures::TestPki;

class HttpsSchedulerTest : public http_test::InTempDir {
 protected:
  static void SetUpTestSuite() { peer_ = new fixtures::TlsPeer(2 << 20, 443); }
  static void TearDownTestSuite() { delete peer_; }
  void SetUp() override {
    InTempDir::SetUp();
    ASSERT_TRUE(peer_->Nginx().Up()) << peer_->Nginx().ErrorLog();
  }

  static std::string Url(const char* scheme, uint16_t port, const std::string& path) {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port) + path;
  }
  static uint16_t Tls(TestPki::Cert c) { return peer_->Nginx().TlsPort(c); }

  // One tick over `url` with fresh clients: the done and errors lines and the error that left
  // the tick ("" when none).
  struct Outcome {
    std::string done, errors, error;
  };
  Outcome Fetch(const std::string& url, bool https, net::Millis limit = 60s) {
    fixtures::StringTextList current(url + "\n"), done, errors;
    fetch::HttpClient http;
    fetch::FtpClient ftp;
    http.Https = https;
    http.ReadTimeout = limit;
    queue::Scheduler scheduler(current, done, errors, http, ftp);
    Outcome out;
    try {
      scheduler.Timer1Timer();
    } catch (const std::exception& e) {
      out.error = e.what();
    }
    EXPECT_FALSE(scheduler.Busy());
    out.done = done.Text();
    out.errors = errors.Text();
    return out;
  }

  static fixtures::TlsPeer* peer_;
};

fixtures::TlsPeer* HttpsSchedulerTest::peer_;

TEST_F(HttpsSchedulerTest, FilesArriveWholeOverTlsAndAcrossRedirectsBothWays) {
  for (const std::string& url : {Url("https", Tls(TestPki::kGood), "/file.bin"),
                                 Url("http", peer_->Nginx().PlainPort(), "/to-https/file.bin"),
                                 Url("https", Tls(TestPki::kGood), "/to-http/file.bin")}) {
    SCOPED_TRACE(url);
    std::remove("file.bin");
    const Outcome out = Fetch(url, true);
    EXPECT_EQ(out.done, url + "\n");
    EXPECT_EQ(out.errors + out.error, "");
    EXPECT_TRUE(dir_.Read("file.bin") == peer_->File()) << "the file differs from the one served";
  }
}

TEST_F(HttpsSchedulerTest, FailedHandshakesAreFailuresThatNameTheirCause) {
  HostileTlsServer closes(HostileTlsServer::kCloseInHandshake);
  HostileTlsServer stalls(HostileTlsServer::kStallInHandshake);
  const struct {
    std::string url;
    const char* reason;
    net::Millis limit = 5s;
  } cases[] = {
      {"https://localhost:" + std::to_string(Tls(TestPki::kWrongHost)) + "/file.bin",
       "TLS: host name does not match the certificate"},
      {Url("https", Tls(TestPki::kSelfSigned), "/file.bin"), "TLS: self-signed certificate"},
      {Url("https", Tls(TestPki::kExpired), "/file.bin"), "TLS: certificate has expired"},
      {Url("https", closes.Port(), "/file.bin"), "TLS: connection closed during the handshake"},
      {Url("https", stalls.Port(), "/file.bin"), "TLS: handshake timed out", 300ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const auto start = std::chrono::steady_clock::now();
    const Outcome out = Fetch(c.url, true, c.limit);
    EXPECT_LT(std::chrono::steady_clock::now() - start, c.limit + 5s);
    EXPECT_EQ(out.errors, c.url + " " + c.reason + "\n");
    EXPECT_EQ(out.done + out.error, "");
    EXPECT_FALSE(dir_.Exists("file.bin"));
  }
}

TEST_F(HttpsSchedulerTest, SwitchedOffOrInCapitalsHttpsIsRefusedAsEver) {
  const std::string https = Url("https", Tls(TestPki::kGood), "/file.bin");
  const std::string capitals = Url("HTTPS", Tls(TestPki::kGood), "/file.bin");
  const std::string redirect = Url("http", peer_->Nginx().PlainPort(), "/to-https/file.bin");
  const struct {
    std::string url;
    bool https;
    std::optional<std::string> error;  // also the reason
  } cases[] = {
      {https, false, std::nullopt},
      {capitals, true, std::nullopt},
      {capitals, false, std::nullopt},
      {redirect, false, "HTTP Secure Socket is not supported"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url + (c.https ? " with https on" : " with https off"));
    std::remove("file.bin");
    const Outcome out = Fetch(c.url, c.https);
    EXPECT_EQ(out.errors, c.url + " " + c.error.value_or("Invalid Type") + "\n");
    EXPECT_EQ(out.error, c.error.value_or(""));
    EXPECT_EQ(out.done, "");
    // The redirect's own page is the body written before the error.
    EXPECT_EQ(dir_.Exists("file.bin"), c.error.has_value());
  }
}

TEST_F(HttpsSchedulerTest, CookieThatCameOverTlsNeverGoesOutInTheClear) {
  const struct {
    std::string url;
    const char* body;
  } cases[] = {
      {Url("https", Tls(TestPki::kGood), "/to-http/cookie"), "cookie=[]"},
      {Url("https", Tls(TestPki::kGood), "/to-https/cookie"), "cookie=[from=tls]"},
      {Url("http", peer_->Nginx().PlainPort(), "/to-https/cookie"), "cookie=[from=plain]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const Outcome out = Fetch(c.url, true);
    EXPECT_EQ(out.done, c.url + "\n");
    EXPECT_EQ(dir_.Read("cookie"), c.body);
  }
}

}  // namespace
