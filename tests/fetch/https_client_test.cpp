// The HTTP client over TLS, against scripted TLS servers with the test CA's certificates. The
// client trusts the test CA through SSL_CERT_FILE, set for this suite only.
#include <openssl/ssl.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "fetch/http_client.h"
#include "tests/fetch/http_test_support.h"
#include "tests/fixtures/fake_http_server.h"
#include "tests/fixtures/server_tls.h"
#include "tests/fixtures/test_pki.h"

namespace {

using namespace fixtures;
using http_test::RunGet;

const std::string kOk = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n";

class HttpsClientTest : public http_test::InTempDirWithPki {
 protected:
  static ServerTlsSetup Tls(TestPki::Cert c, bool demand_client_certificate = false,
                            int max_version = 0) {
    return {pki_->CertFile(c), pki_->KeyFile(c), demand_client_certificate, max_version};
  }
};

// A TLS server answers with a Location. A relative one comes back to it over TLS; one that
// names another authority stays on TLS, at port 443. Port 80 stands in for the clear: its
// listener must see nothing, unless the Location names "http:" itself.
TEST_F(HttpsClientTest, LocationsAfterTlsLeaveItOnlyForAnExplicitHttp) {
  const struct {
    std::string location;
    std::string want_file;
    std::string want_tls_request;  // at 127.0.0.1:443, its first line; "": none
    size_t want_clear_requests;    // at 127.0.0.1:80
  } cases[] = {
      {"/files/report?at=12:30", "same", "", 0},
      {"127.0.0.1/x?t=1:2", "same", "", 0},
      {"//127.0.0.1/cdn/file.iso?exp=2026-12-25T10:00", "secure",
       "GET /cdn/file.iso?exp=2026-12-25T10:00 HTTP/1.0\r\n", 0},
      {"HTTP://127.0.0.1/clear", "clear", "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    std::unique_ptr<FakeHttpServer> clear, secure;
    try {
      clear = std::make_unique<FakeHttpServer>(
          std::vector<std::vector<HttpAction>>{{Send(kOk + "clear")}}, 80);
      secure = std::make_unique<FakeHttpServer>(
          std::vector<std::vector<HttpAction>>{{Send(kOk + "secure")}}, 443, Tls(TestPki::kGood));
    } catch (const std::exception&) {
      GTEST_SKIP() << "port 80 or 443 is taken or not ours to bind";
    }
    FakeHttpServer start({{Send("HTTP/1.0 302 Found\r\nLocation: " + c.location + "\r\n\r\n")},
                          {Send(kOk + "same")}},
                         0, Tls(TestPki::kGood));
    fetch::HttpClient client;
    client.Https = true;
    const std::string url = "https://127.0.0.1:" + std::to_string(start.Port()) + "/start/report";
    EXPECT_EQ(RunGet(client, url, "report"), "success");
    EXPECT_EQ(dir_.Read("report"), c.want_file);
    const auto tls_requests = secure->Requests();
    ASSERT_EQ(tls_requests.size(), c.want_tls_request.empty() ? 0u : 1u);
    if (!tls_requests.empty()) {
      EXPECT_EQ(tls_requests[0].substr(0, c.want_tls_request.size()), c.want_tls_request);
    }
    EXPECT_EQ(clear->Requests().size(), c.want_clear_requests);
  }
}

TEST_F(HttpsClientTest, CertificateNamesAndClientCertificates) {
  const struct {
    const char* name;
    ServerTlsSetup tls;
    std::string host;
    std::string want, want_cause, want_file;  // "-": no file
  } cases[] = {
      {"subjectAltName names the host", Tls(TestPki::kGood), "localhost", "success", "", "body"},
      {"only the common name names it", Tls(TestPki::kCnOnly), "localhost", "failure",
       "TLS: certificate has no subjectAltName", "-"},
      {"client certificate demanded, TLS 1.2", Tls(TestPki::kGood, true, TLS1_2_VERSION),
       "127.0.0.1", "failure", "TLS: the server asks for a client certificate", "-"},
      {"client certificate demanded, TLS 1.3", Tls(TestPki::kGood, true), "127.0.0.1", "failure",
       "TLS: the server asks for a client certificate", "-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    std::filesystem::remove(dir_.Path() / "f", ec);
    FakeHttpServer server({{Send(kOk + "body")}}, 0, c.tls);
    fetch::HttpClient client;
    client.Https = true;
    const std::string url = "https://" + c.host + ":" + std::to_string(server.Port()) + "/f";
    EXPECT_EQ(RunGet(client, url, "f"), c.want);
    EXPECT_EQ(client.FailureCause, c.want_cause);
    if (c.want_file == "-") {
      EXPECT_FALSE(dir_.Exists("f"));
    } else {
      EXPECT_EQ(dir_.Read("f"), c.want_file);
    }
  }
}

}  // namespace
