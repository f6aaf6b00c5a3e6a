// Against nginx: a whole file, a reply of nothing (return 444), and a transfer whose worker dies
// mid-body after announcing the length.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <random>
#include <string>

#include "fetch/http_client.h"
#include "tests/fetch/http_test_support.h"
#include "tests/fixtures/fake_http_server.h"
#include "tests/fixtures/nginx_server.h"

namespace {

class NginxInteropTest : public http_test::InTempDir {};

std::string RandomBytes(size_t n) {
  std::string data(n, '\0');
  std::mt19937 gen(11);
  for (char& c : data) c = static_cast<char>(gen());
  return data;
}

TEST_F(NginxInteropTest, WholeFileSucceedsNoReplyAndCutBodyFail) {
  fixtures::TempDir served;
  const std::string data = RandomBytes(4 << 20);
  served.Write("whole.bin", data);
  served.Write("slow.bin", data);
  fixtures::NginxServer server(served.Path().string(),
                               "    location = /nothing { return 444; }\n"
                               "    location = /slow.bin { limit_rate 1m; }\n");
  ASSERT_TRUE(server.Up()) << "nginx did not start";
  const std::string base = "http://127.0.0.1:" + std::to_string(server.Port());
  fetch::HttpClient client;

  uint64_t announced = 0;
  client.OnProgress = [&](const std::string&, uint64_t, uint64_t total) { announced = total; };
  EXPECT_EQ(http_test::RunGet(client, base + "/whole.bin", "whole.bin"), "success");
  EXPECT_TRUE(dir_.Read("whole.bin") == data) << "the file differs from the one served";
  EXPECT_EQ(announced, data.size());

  EXPECT_EQ(http_test::RunGet(client, base + "/nothing", "nothing"), "failure");
  EXPECT_EQ(dir_.Read("nothing"), "");

  int killed = 0;
  client.OnProgress = [&](const std::string&, uint64_t received, uint64_t) {
    if (received >= (256 << 10) && killed == 0) killed = server.KillWorkers();
  };
  EXPECT_EQ(http_test::RunGet(client, base + "/slow.bin", "slow.bin"), "failure");
  EXPECT_EQ(killed, 1);
  const std::string part = dir_.Read("slow.bin");
  EXPECT_GE(part.size(), 256u << 10);
  EXPECT_LT(part.size(), data.size());
  EXPECT_TRUE(data.compare(0, part.size(), part) == 0) << "the partial file is not the start";
}

// nginx sends the Locations as written (absolute_redirect off); each must lead to nginx's own
// file, on its port. A listener on port 80 of the same host stands for another server there and
// must see nothing. Names with a blank and UTF-8 reach nginx percent-encoded, as it expects.
TEST_F(NginxInteropTest, RelativeRedirectsAndEncodedNamesReachTheRightFile) {
  fixtures::TempDir served;
  const std::string data = RandomBytes(1 << 20);
  std::filesystem::create_directories(served.Path() / "d" / "sub");
  served.Write("d/1M.bin", data);
  served.Write("d/sub/s.bin", "small");
  served.Write("d/My File caf\xC3\xA9.bin", "spaced");
  fixtures::NginxServer server(served.Path().string(),
                               "    absolute_redirect off;\n"
                               "    location = /d/bare { return 302 1M.bin; }\n"
                               "    location = /d/rel { return 302 sub/s.bin; }\n"
                               "    location = /d/up { return 301 ../d/./sub/s.bin; }\n"
                               "    location = /d/query { return 302 \"/d/1M.bin?at=12:30\"; }\n");
  ASSERT_TRUE(server.Up()) << "nginx did not start";
  std::unique_ptr<fixtures::FakeHttpServer> port80;
  try {
    port80 = std::make_unique<fixtures::FakeHttpServer>(
        std::vector<std::vector<fixtures::HttpAction>>{
            {fixtures::Send("HTTP/1.0 200 OK\r\n\r\nanother server")}},
        80);
  } catch (const std::exception&) {
    std::cerr << "port 80 is taken or not ours to bind: its listener is left out\n";
  }
  const std::string base = "http://127.0.0.1:" + std::to_string(server.Port());
  const struct {
    std::string path, body, want;
  } cases[] = {
      {"/d/bare", "bare", data},
      {"/d/rel", "rel", "small"},
      {"/d/up", "up", "small"},
      {"/d/query", "query", data},
      {"/d/My File caf\xC3\xA9.bin", "My File caf\xC3\xA9.bin", "spaced"},
      {"/d/My%20File%20caf%C3%A9.bin", "My%20File%20caf%C3%A9.bin", "spaced"},
  };
  for (const auto& c : cases) {
    fetch::HttpClient client;
    EXPECT_EQ(http_test::RunGet(client, base + c.path, c.body), "success") << c.path;
    EXPECT_TRUE(dir_.Read(c.body) == c.want) << c.path << ": the file differs from the one served";
  }
  if (port80) {
    EXPECT_EQ(port80->Requests().size(), 0u);
  }
}

}  // namespace
