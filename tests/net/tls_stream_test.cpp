#include "net/tls_stream.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "net/socket_error.h"
#include "net/tls_failure.h"
#include "tests/fixtures/hook_waiter.h"
#include "tests/fixtures/hostile_tls_server.h"
#include "tests/fixtures/loopback.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/test_pki.h"
#include "tests/fixtures/tls_nginx.h"

namespace {

using namespace std::chrono_literals;
using fixtures::LoopbackIp;
using fixtures::TestPki;

constexpr size_t kPiece = 64 * 1024;

// One nginx with every certificate for the whole suite; the client trusts the test CA through
// SSL_CERT_FILE, which the context reads when it is made.
class TlsStreamTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { peer_ = new fixtures::TlsPeer(3 << 20, 19); }
  static void TearDownTestSuite() { delete peer_; }
  void SetUp() override { ASSERT_TRUE(peer_->Nginx().Up()) << peer_->Nginx().ErrorLog(); }

  // A socket connected to 127.0.0.1:port and a TLS stream over it.
  struct Connection {
    net::Socket socket;
    std::unique_ptr<net::TlsStream> tls;
  };
  std::unique_ptr<Connection> Connect(uint16_t port) {
    auto c = std::make_unique<Connection>();
    EXPECT_EQ(c->socket.Connect(LoopbackIp(), port, 2000ms),
              net::Socket::ConnectResult::kConnected);
    c->tls = std::make_unique<net::TlsStream>(context_, c->socket, net::PollWaiter());
    return c;
  }
  // The text of the ETlsFailure that the handshake ends with, or "" when it succeeds.
  std::string HandshakeFailure(uint16_t port, const std::string& host, net::Millis limit = 5s) {
    auto c = Connect(port);
    try {
      c->tls->Handshake(host, limit);
    } catch (const net::ETlsFailure& e) {
      return e.what();
    }
    return "";
  }

  static fixtures::TlsPeer* peer_;
  net::TlsContext context_;
};

fixtures::TlsPeer* TlsStreamTest::peer_;

TEST_F(TlsStreamTest, GoodCertificateByAddressAndByNameCarriesTheFileWhole) {
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    auto c = Connect(peer_->Nginx().TlsPort(TestPki::kGood));
    c->tls->Handshake(host, 5s);
    c->tls->SendAll("GET /file.bin HTTP/1.0\r\n\r\n", 5s);
    std::string reply;
    std::string piece(kPiece, '\0');
    for (int reads = 0; reads < 100000; ++reads) {
      const size_t n = c->tls->Read(piece.data(), piece.size(), 5s);
      if (n == 0) break;
      reply.append(piece, 0, n);
    }
    ASSERT_EQ(reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << reply.substr(0, 200);
    const size_t body = reply.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos);
    EXPECT_TRUE(reply.compare(body + 4, std::string::npos, peer_->File()) == 0)
        << "the body differs from the file served";
  }
}

TEST_F(TlsStreamTest, CertificatesThatDoNotHoldNameTheirCause) {
  const struct {
    TestPki::Cert cert;
    const char* host;
    const char* text;
  } cases[] = {
      {TestPki::kWrongHost, "localhost", "TLS: host name does not match the certificate"},
      {TestPki::kWrongHost, "127.0.0.1", "TLS: IP address does not match the certificate"},
      {TestPki::kSelfSigned, "127.0.0.1", "TLS: self-signed certificate"},
      {TestPki::kExpired, "localhost", "TLS: certificate has expired"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(TestPki::Name(c.cert) + " as " + c.host);
    EXPECT_EQ(HandshakeFailure(peer_->Nginx().TlsPort(c.cert), c.host), c.text);
  }
  EXPECT_EQ(HandshakeFailure(peer_->Nginx().PlainPort(), "127.0.0.1"),
            "TLS: the server does not speak TLS");
}

TEST_F(TlsStreamTest, ServerThatClosesOrStallsInTheHandshake) {
  {
    fixtures::HostileTlsServer server(fixtures::HostileTlsServer::kCloseInHandshake);
    EXPECT_EQ(HandshakeFailure(server.Port(), "localhost"),
              "TLS: connection closed during the handshake");
    // The hello named the host for the server's choice of certificate.
    EXPECT_NE(server.Hello().find("localhost"), std::string::npos);
  }
  {
    fixtures::HostileTlsServer server(fixtures::HostileTlsServer::kStallInHandshake);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(HandshakeFailure(server.Port(), "127.0.0.1", 300ms), "TLS: handshake timed out");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(server.Hello().find("127.0.0.1"), std::string::npos)
        << "an address went out as a server name";
  }
  {
    fixtures::HostileTlsServer server(fixtures::HostileTlsServer::kCloseInHandshake);
    EXPECT_EQ(HandshakeFailure(server.Port(), "::1"),
              "TLS: connection closed during the handshake");
    EXPECT_EQ(server.Hello().find("::1"), std::string::npos)
        << "an IPv6 address went out as a server name";
  }
}

TEST_F(TlsStreamTest, ReadWithoutDataEndsAtItsLimitOrAtOnceWhenAborted) {
  char buf[64];
  {
    auto c = Connect(peer_->Nginx().TlsPort(TestPki::kGood));
    c->tls->Handshake("127.0.0.1", 5s);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(c->tls->Read(buf, sizeof buf, 300ms), net::ESockTimeout);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  }
  // A handler that the wait runs aborts the socket, as a second stop request does.
  bool armed = false;
  net::Socket* socket = nullptr;
  fixtures::HookWaiter waiter([&] {
    if (armed) socket->Abort();
  });
  net::Socket s(waiter);
  socket = &s;
  ASSERT_EQ(s.Connect(LoopbackIp(), peer_->Nginx().TlsPort(TestPki::kGood), 2000ms),
            net::Socket::ConnectResult::kConnected);
  net::TlsStream tls(context_, s, waiter);
  tls.Handshake("127.0.0.1", 5s);
  armed = true;
  const auto start = std::chrono::steady_clock::now();
  try {
    tls.Read(buf, sizeof buf, 30s);
    ADD_FAILURE() << "the read went on after the abort";
  } catch (const net::ESockError& e) {
    EXPECT_EQ(e.Code(), net::kWsaConnAborted);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

}  // namespace
