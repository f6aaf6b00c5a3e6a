// Against a real server that nobody here wrote: python3's http.server.
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "fetch/http_client.h"
#include "tests/fetch/http_test_support.h"
#include "tests/fixtures/loopback.h"
#include "tests/fixtures/server_process.h"

namespace {

using namespace std::chrono_literals;

// python3's http.server, which answers HTTP/1.0 and closes after each reply.
class PythonHttpServer {
 public:
  explicit PythonHttpServer(const std::string& dir)
      : port_(fixtures::ClosedLoopbackPort()),
        server_({"/usr/bin/python3", "-m", "http.server", "--bind", "127.0.0.1",
                 std::to_string(port_), "--directory", dir},
                "/dev/null"),
        up_(server_.WaitListening(port_)) {}
  bool Up() const { return up_; }
  uint16_t Port() const { return port_; }

 private:
  uint16_t port_;
  fixtures::ServerProcess server_;
  bool up_;
};

class InteropTest : public http_test::InTempDir {};

TEST_F(InteropTest, PythonHttpServerFileArrivesWhole) {
  fixtures::TempDir served;
  std::string data(5 << 20, '\0');
  std::mt19937 gen(7);
  for (char& c : data) c = static_cast<char>(gen());
  served.Write("big.bin", data);

  PythonHttpServer server(served.Path().string());
  ASSERT_TRUE(server.Up()) << "python3 http.server did not start";
  fetch::HttpClient client;
  uint64_t last_progress = 0;
  client.OnProgress = [&](const std::string& name, uint64_t received, uint64_t total) {
    EXPECT_EQ(name, "big.bin");
    EXPECT_GT(received, last_progress);
    EXPECT_EQ(total, data.size());  // http.server announces the length
    last_progress = received;
  };
  const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/big.bin";
  EXPECT_EQ(http_test::RunGet(client, url, "big.bin"), "success");
  EXPECT_EQ(last_progress, data.size());
  EXPECT_TRUE(dir_.Read("big.bin") == data) << "the file differs from the one served";

  client.OnProgress = nullptr;
  EXPECT_EQ(http_test::RunGet(client, url + ".missing", "missing"), "failure");
}

}  // namespace
