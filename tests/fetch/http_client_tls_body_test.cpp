// How a body received over TLS reaches the file: nginx terminates TLS in front of a scripted
// server that sends part of a body and then stays silent, so the test knows every byte that came.
#include <poll.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fetch/download_folder.h"
#include "fetch/http_client.h"
#include "fetch/tls_body_pipe.h"
#include "tests/fetch/http_test_support.h"
#include "tests/fixtures/fake_http_server.h"
#include "tests/fixtures/hook_waiter.h"
#include "tests/fixtures/loopback.h"
#include "tests/fixtures/nginx_server.h"
#include "tests/fixtures/test_pki.h"

namespace {

using fixtures::FakeHttpServer;
using fixtures::Send;
using fixtures::StaySilent;
using fixtures::TestPki;
using http_test::RunGet;

constexpr char kAborted[] = "error:10053:Software caused connection abort";

std::string RandomBytes(size_t size) {
  std::mt19937 gen(26);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(gen());
  return bytes;
}

// Polls like the poll waiter and runs `hook` at every RunPending (after each read that needed
// no wait), unrationed, as an event loop with a handler ready would.
class PendingHookWaiter : public net::Waiter {
 public:
  explicit PendingHookWaiter(std::function<void()> hook) : hook_(std::move(hook)) {}
  short Wait(int fd, short events, net::Millis limit) override {
    pollfd p{fd, events, 0};
    return ::poll(&p, 1, static_cast<int>(limit.count())) > 0 ? p.revents : 0;
  }
  void Cancel(int) override {}
  void RunPending() override { hook_(); }

 private:
  std::function<void()> hook_;
};

class HttpClientTlsBodyTest : public http_test::InTempDir {
 protected:
  // The body: less than one gathering buffer, more than one piece of the socket.
  const std::string body_ = RandomBytes(fetch::kTlsGather / 2 + 12345);

  // nginx with TLS passing on, unbuffered, what `upstream` sends; runs `get` against it with
  // the test CA trusted.
  void ThroughTls(const FakeHttpServer& upstream,
                  const std::function<void(const std::string&)>& get) {
    const uint16_t port = fixtures::ClosedLoopbackPort();
    const std::string lines =
        "    ssl_certificate " + pki_.CertFile(TestPki::kGood) + ";\n    ssl_certificate_key " +
        pki_.KeyFile(TestPki::kGood) +
        ";\n    location / { proxy_pass http://127.0.0.1:" + std::to_string(upstream.Port()) +
        "; proxy_buffering off; }";
    fixtures::NginxServer nginx(fixtures::NginxServer::ServerBlock(port, true, dir_ / "www", lines),
                                std::vector<uint16_t>{port});
    ASSERT_TRUE(nginx.Up()) << nginx.ErrorLog();
    ::setenv("SSL_CERT_FILE", pki_.CaFile().c_str(), 1);
    get("https://127.0.0.1:" + std::to_string(port) + "/f");
    ::unsetenv("SSL_CERT_FILE");
  }
  // The file that receives the body while it comes (the hidden ".f.XXXXXX.part"), else "f".
  std::filesystem::path BodyFile() const {
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Path()))
      if (fetch::IsPartFileName(entry.path().filename().string())) return entry.path();
    return dir_ / "f";
  }
  // The size of the body file now; 0 before it exists.
  size_t FileSize() const {
    std::error_code error;
    const auto size = std::filesystem::file_size(BodyFile(), error);
    return error ? 0 : static_cast<size_t>(size);
  }

  TestPki pki_;
};

TEST_F(HttpClientTlsBodyTest, SlowServersBytesReachTheFileBeforeTheBufferFills) {
  FakeHttpServer upstream({{Send("HTTP/1.0 200 OK\r\n\r\n" + body_), StaySilent()}});
  fixtures::HookWaiter waiter;
  fetch::HttpClient client(waiter);
  client.Https = true;
  client.ReadTimeout = std::chrono::seconds(5);  // only when the bytes never reach the file
  bool whole_while_silent = false;
  waiter.SetHook([&] {
    // The server is silent once all has come: every byte must be in the file by now.
    if (FileSize() == body_.size()) {
      whole_while_silent = true;
      client.Abort();
    }
  });
  ThroughTls(upstream,
             [&](const std::string& url) { EXPECT_EQ(RunGet(client, url, "f"), kAborted); });
  EXPECT_TRUE(whole_while_silent) << "bytes waited in memory: " << FileSize() << " of "
                                  << body_.size() << " in the file";
  EXPECT_TRUE(dir_.Read("f") == body_) << "the file does not hold the body that came";
}

TEST_F(HttpClientTlsBodyTest, AbortKeepsTheBytesGatheredWhenItCame) {
  FakeHttpServer upstream({{Send("HTTP/1.0 200 OK\r\n\r\n" + body_), StaySilent()}});
  std::optional<size_t> in_file_at_abort;
  fetch::HttpClient* running = nullptr;
  // The first handler run after a read of the body stops the transfer: those bytes are held.
  PendingHookWaiter waiter([&] {
    if (!in_file_at_abort && std::filesystem::exists(BodyFile())) {
      in_file_at_abort = FileSize();
      running->Abort();
    }
  });
  fetch::HttpClient client(waiter);
  running = &client;
  client.Https = true;
  client.ReadTimeout = std::chrono::seconds(20);  // only when Abort fails
  ThroughTls(upstream,
             [&](const std::string& url) { EXPECT_EQ(RunGet(client, url, "f"), kAborted); });
  ASSERT_TRUE(in_file_at_abort.has_value()) << "no read of the body ran the handlers";
  const std::string kept = dir_.Read("f");
  EXPECT_GT(kept.size(), *in_file_at_abort) << "the bytes read before the abort were lost";
  EXPECT_TRUE(body_.compare(0, kept.size(), kept) == 0) << "the file is no prefix of the body";
}

}  // namespace
