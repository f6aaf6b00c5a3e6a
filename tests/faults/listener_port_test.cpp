// Where the running program listens: only on the loopback address while it has no password,
// and on its port once another program frees it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "tests/faults/program.h"
#include "tests/fixtures/loopback.h"
#include "tests/fixtures/temp_dir.h"

namespace {

using faults::Program;
using faults::WaitUntil;
using std::chrono::milliseconds;

const std::string kReply = "OK" + std::string(14, ' ');

std::string Settings(uint16_t port, const std::string& password_line) {
  return "[Main]\nPort=" + std::to_string(port) + "\n" + password_line + "DownloadTo=/tmp\n";
}

// Whether a connection from 127.0.0.1 to `to` (another loopback address, which reaches only a
// listener bound to all addresses or to that one) is taken.
bool Accepts(const char* to, uint16_t port) {
  in_addr addr{};
  inet_pton(AF_INET, to, &addr);
  net::Socket socket;
  try {
    return socket.Connect(addr, port, milliseconds(2000)) == net::Socket::ConnectResult::kConnected;
  } catch (const std::exception&) {
    return false;
  }
}

TEST(ListenerAddress, AllAddressesOnlyWithAPassword) {
  const struct {
    std::string password_line;
    bool other_addresses;
    bool notice;  // that other machines need a password first
  } cases[] = {
      {"", false, true},
      {"Password=\n", false, true},
      {"Password=secret\n", true, false},
  };
  for (const auto& c : cases) {
    fixtures::TempDir dir;
    const uint16_t port = fixtures::ClosedLoopbackPort();
    Program program(dir, Settings(port, c.password_line));
    ASSERT_TRUE(WaitUntil([&] { return fixtures::LoopbackAccepts(port); }, milliseconds(10000)))
        << program.StandardError();
    EXPECT_EQ(Accepts("127.0.0.2", port), c.other_addresses) << c.password_line;
    // The record's thread writes the lines a moment later; the notice comes before this one.
    EXPECT_TRUE(
        WaitUntil([&] { return program.StandardError().find("listening on") != std::string::npos; },
                  milliseconds(10000)));
    EXPECT_EQ(program.StandardError().find("Configure") != std::string::npos, c.notice)
        << program.StandardError();
  }
}

TEST(ListenerPort, ListensOnceAnotherProgramFreesThePort) {
  fixtures::TempDir dir;
  const uint16_t port = fixtures::ClosedLoopbackPort();
  net::Socket holder = fixtures::ListenOnLoopback(port, 1, nullptr);
  Program program(dir, Settings(port, "Password=pw\n"));
  // Two retries go by while the port is held, and the line naming it comes once.
  const std::string where = "0.0.0.0:" + std::to_string(port);
  const std::string retrying = "Skelmer: cannot listen on " + where + " (Address already in use)";
  EXPECT_TRUE(WaitUntil([&] { return program.StandardError().find(retrying) != std::string::npos; },
                        milliseconds(10000)))
      << program.StandardError();
  WaitUntil([] { return false; }, milliseconds(4500));
  holder.Close();
  EXPECT_TRUE(WaitUntil([&] { return fixtures::LoopbackAccepts(port); }, milliseconds(5000)));
  EXPECT_EQ(fixtures::SendMessage(port, "pw", "http://x/"), kReply);
  const std::string err = program.StandardError();
  EXPECT_EQ(err.find(retrying), err.rfind(retrying)) << err;
  EXPECT_NE(err.find("\nSkelmer: listening on " + where + "\n", err.find(retrying)),
            std::string::npos)
      << err;
  EXPECT_TRUE(program.Running());
}

}  // namespace
