// The running program under a lowered open-files or thread limit, flooded by silent, dripping
// and half-message clients: valid senders still get their reply, every message is queued once
// and in order per sender, every download lands, and threads and descriptors come back to idle.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "net/socket_test_access.h"
#include "tests/faults/program.h"
#include "tests/fixtures/fake_http_server.h"
#include "tests/fixtures/loopback.h"
#include "tests/fixtures/temp_dir.h"

namespace {

using faults::Program;
using faults::ProgramLimits;
using faults::WaitUntil;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kSenders = 2;
constexpr int kPerSender = 3;
const std::string kPassword = "pw";
const std::string kReply = "OK" + std::string(14, ' ');

struct Limits {
  const char* name;
  ProgramLimits program;
  size_t flood;  // misbehaving connections kept open at once
};

void PrintTo(const Limits& limits, std::ostream* os) {
  *os << limits.name;
}

// Keeps `target` misbehaving connections open against the port, dialling again as the program
// closes them, until stopped: a third silent, a third sending half a message, a third dripping
// a message that never completes.
class Flood {
 public:
  Flood(uint16_t port, size_t target) : port_(port), target_(target) {
    thread_ = std::thread([this] { Run(); });
  }
  ~Flood() {
    stop_ = true;
    thread_.join();
  }
  int Dialled() const { return dialled_; }

 private:
  enum Kind { kSilent, kHalf, kDrip };
  struct Conn {
    net::Socket socket;
    Kind kind;
    bool connected;
    Clock::time_point since;
  };

  void Run() {
    std::vector<Conn> conns;
    const auto until = Clock::now() + std::chrono::seconds(120);
    auto next_dial = Clock::now();
    while (!stop_ && Clock::now() < until) {
      // Paced, so that the suites running beside this one keep their share of the machine.
      if (conns.size() < target_ && Clock::now() >= next_dial) {
        conns.push_back(Dial(conns.size() % 3));
        next_dial = Clock::now() + std::chrono::microseconds(2000);
      }
      Step(conns);
    }
  }

  Conn Dial(size_t kind) {
    net::Socket socket;
    const sockaddr_in addr = fixtures::LoopbackAddress(port_);
    if (net::test_access::Open(socket) == 0)  // not waiting: connects finish in Step
      (void)connect(socket.Fd(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    ++dialled_;
    return {std::move(socket), static_cast<Kind>(kind), false, Clock::now()};
  }

  // One pass over the connections: finish connects, drip, and drop what the program closed.
  void Step(std::vector<Conn>& conns) {
    std::vector<pollfd> fds;
    for (auto& c : conns)
      fds.push_back({c.socket.Fd(), static_cast<short>(c.connected ? POLLIN : POLLOUT), 0});
    poll(fds.data(), fds.size(), 2);
    const auto now = Clock::now();
    for (size_t i = conns.size(); i-- > 0;) {
      Conn& c = conns[i];
      bool drop = false;
      if (!c.connected && fds[i].revents) {
        int err = 0;
        socklen_t len = sizeof err;
        getsockopt(c.socket.Fd(), SOL_SOCKET, SO_ERROR, &err, &len);
        c.connected = err == 0;
        drop = err != 0;
        if (c.connected) drop = !Opening(c);
      } else if (!c.connected) {
        drop = now - c.since > milliseconds(50);  // a dropped SYN: dial again at once
      } else if (fds[i].revents) {
        drop = true;  // closed by the program: it never answers these
      } else if (c.kind == kDrip && now - c.since > milliseconds(300)) {
        c.since = now;
        drop = send(c.socket.Fd(), "x", 1, MSG_NOSIGNAL) != 1;
      }
      if (drop) conns.erase(conns.begin() + static_cast<long>(i));
    }
  }

  // The first bytes each kind sends; a dripping one names a text it never finishes.
  static bool Opening(const Conn& c) {
    const std::string first = c.kind == kHalf ? "0002pw00" : c.kind == kDrip ? "0004drip9999" : "";
    return first.empty() || send(c.socket.Fd(), first.data(), first.size(), MSG_NOSIGNAL) > 0;
  }

  uint16_t port_;
  size_t target_;
  std::atomic<bool> stop_{false};
  std::atomic<int> dialled_{0};
  std::thread thread_;
};

// One message the way a sender does it: dial (a full accept queue drops a SYN), send, and wait
// for the reply; a connection closed without one is tried again, as the sender's user would.
bool SendUntilReplied(uint16_t port, const std::string& msg, int* attempts) {
  for (*attempts = 1; *attempts <= 3; ++*attempts) {
    const int fd = fixtures::DialLoopback(port, 100, 5000, nullptr);
    if (fd < 0) continue;
    const bool ok = fixtures::SendAll(fd, fixtures::SenderMessage(kPassword, msg)) &&
                    fixtures::ReceiveUpTo(fd, 16, 5000) == kReply;
    close(fd);
    if (ok) return true;
  }
  return false;
}

// The request paths the fake server saw, in order.
std::vector<std::string> Paths(const fixtures::FakeHttpServer& server) {
  std::vector<std::string> paths;
  for (const std::string& r : server.Requests()) {
    const size_t start = r.find(' ') + 1, end = r.find(' ', start);
    if (start > 0 && end != std::string::npos) paths.push_back(r.substr(start, end - start));
  }
  return paths;
}

class ListenerUnderLimits : public ::testing::TestWithParam<Limits> {};

TEST_P(ListenerUnderLimits, FloodNeitherLocksOutSendersNorFailsDownloads) {
  const Limits& limits = GetParam();
  if (limits.program.threads && geteuid() != 0)
    GTEST_SKIP() << "a thread limit needs root to drop to";
  fixtures::FakeHttpServer web(
      {{fixtures::Send("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"), fixtures::Close()}});
  fixtures::TempDir dir;
  const uint16_t port = fixtures::ClosedLoopbackPort();
  Program program(dir,
                  "[Main]\nPort=" + std::to_string(port) + "\nPassword=" + kPassword +
                      "\nDownloadTo=" + (dir / "dl") + "\n",
                  limits.program);
  ASSERT_TRUE(WaitUntil([&] { return fixtures::LoopbackAccepts(port) || !program.Running(); },
                        milliseconds(10000)));
  ASSERT_TRUE(program.Running()) << program.StandardError();
  int attempts = 0;
  ASSERT_TRUE(SendUntilReplied(port, "not a url, never fetched", &attempts));
  WaitUntil([] { return false; }, milliseconds(1500));  // the served thread's wait for work ends
  const int idle_threads = program.Threads(), idle_fds = program.Descriptors();

  std::map<std::string, int> retries;
  {
    Flood flood(port, limits.flood);
    WaitUntil([&] { return flood.Dialled() > static_cast<int>(2 * limits.flood); },
              milliseconds(10000));
    // The host is a name, so each download also needs the lookup's thread.
    const std::string base = "http://localhost:" + std::to_string(web.Port()) + "/";
    for (int i = 0; i < kPerSender; ++i) {
      for (int s = 0; s < kSenders; ++s) {
        const std::string name = "s" + std::to_string(s) + "-" + std::to_string(i);
        int tries = 0;
        EXPECT_TRUE(SendUntilReplied(port, base + name, &tries)) << name;
        retries[name] = tries - 1;
      }
    }
    EXPECT_TRUE(WaitUntil([&] { return Paths(web).size() >= kSenders * kPerSender; },
                          milliseconds(2500 * kSenders * kPerSender + 5000)));
  }
  std::map<int, std::vector<int>> order;  // sender -> message numbers in the order fetched
  for (const std::string& p : Paths(web)) order[p[2] - '0'].push_back(p[4] - '0');
  for (int s = 0; s < kSenders; ++s)
    EXPECT_EQ(order[s], (std::vector<int>{0, 1, 2})) << "sender " << s;
  for (const auto& [name, n] : retries) {
    // The server has seen the last request; the file lands once its body is in.
    const std::string path = "dl/" + name;
    EXPECT_TRUE(WaitUntil([&] { return dir.Exists(path); }, milliseconds(5000))) << name;
    EXPECT_LE(n, 1) << name << " was closed without a reply " << n << " times";
  }
  EXPECT_TRUE(WaitUntil(
      [&] { return program.Threads() <= idle_threads && program.Descriptors() <= idle_fds; },
      milliseconds(10000)))
      << program.Threads() << " threads (idle " << idle_threads << "), " << program.Descriptors()
      << " descriptors (idle " << idle_fds << ")";
  EXPECT_TRUE(program.Running()) << program.StandardError();
}

INSTANTIATE_TEST_SUITE_P(Limits, ListenerUnderLimits,
                         ::testing::Values(Limits{"OpenFiles128", {128, 0}, 384},
                                           Limits{"Threads100", {4096, 100}, 300}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
