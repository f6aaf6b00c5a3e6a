// Against nginx: a whole file, a reply of nothing (return 444), and a transfer whose worker dies
// mid-body after announcing the length.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "fetch/http_client.h"
#include "tests/fetch/http_test_support.h"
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

}  // namespace
