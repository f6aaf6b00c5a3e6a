// Against a real server that nobody here wrote: python3's http.server.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "fetch/http_client.h"
#include "tests/fetch/http_test_support.h"
#include "tests/fixtures/loopback.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

class PythonHttpServer {
 public:
  explicit PythonHttpServer(const std::string& dir) {
    port_ = fixtures::ClosedLoopbackPort();
    const std::string port = std::to_string(port_);
    const char* argv[] = {"/usr/bin/python3", "-m",          "http.server", "--bind", "127.0.0.1",
                          port.c_str(),       "--directory", dir.c_str(),   nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    for (int i = 0; pid_ > 0 && i < 200 && !fixtures::LoopbackAccepts(port_); ++i)
      std::this_thread::sleep_for(25ms);
  }
  ~PythonHttpServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool Up() const { return pid_ > 0 && fixtures::LoopbackAccepts(port_); }
  uint16_t Port() const { return port_; }

 private:
  pid_t pid_ = -1;
  uint16_t port_ = 0;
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
