// The listener under floods: a stream of connections from one address never holds up the
// user-interface thread, and a sender that keeps sending gets through beside silent clients
// from many addresses.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "intake/message_server.h"
#include "tests/fixtures/loopback.h"
#include "tests/fixtures/qt_pump.h"

namespace intake {
namespace {

using Clock = std::chrono::steady_clock;
using fixtures::PumpFor;
using fixtures::PumpUntil;
using std::chrono::milliseconds;

const std::string kReply = "OK" + std::string(14, ' ');

// A non-blocking connect from `source` (host order) to 127.0.0.1:port; -1 when it failed.
int Dial(uint32_t source, uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_addr.s_addr = htonl(source);
  const sockaddr_in to = fixtures::LoopbackAddress(port);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0 ||
      (connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 &&
       errno != EINPROGRESS)) {
    close(fd);
    return -1;
  }
  return fd;
}

// Keeps up to `target` silent connections open from the given loopback addresses (in turn),
// dialling again as soon as the listener closes one, until destroyed. `pause` paces the dials.
class SilentFlood {
 public:
  SilentFlood(uint16_t port, std::vector<uint32_t> sources, size_t target,
              std::chrono::microseconds pause = {})
      : port_(port), sources_(std::move(sources)), target_(target), pause_(pause) {
    thread_ = std::thread([this] { Run(); });
  }
  ~SilentFlood() {
    stop_ = true;
    thread_.join();
  }
  int Dialled() const { return dialled_; }
  int ClosedByListener() const { return closed_; }

 private:
  void Run() {
    std::deque<int> open;
    const auto until = Clock::now() + std::chrono::seconds(60);
    while (!stop_ && Clock::now() < until) {
      while (open.size() < target_ && !stop_) {
        const int fd = Dial(sources_[dialled_ % sources_.size()], port_);
        ++dialled_;
        if (fd >= 0) open.push_back(fd);
        if (pause_.count() > 0) {
          std::this_thread::sleep_for(pause_);
          break;
        }
      }
      Reap(open);
    }
    for (int fd : open) close(fd);
  }

  // Closes what the listener closed (or refused), so that it can be dialled again.
  void Reap(std::deque<int>& open) {
    std::vector<pollfd> fds;
    for (int fd : open) fds.push_back({fd, POLLIN, 0});
    poll(fds.data(), fds.size(), 1);
    std::deque<int> still;
    for (const pollfd& p : fds) {
      if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
        close(p.fd);
        ++closed_;
      } else {
        still.push_back(p.fd);
      }
    }
    open.swap(still);
  }

  const uint16_t port_;
  const std::vector<uint32_t> sources_;
  const size_t target_;
  const std::chrono::microseconds pause_;
  std::atomic<bool> stop_{false};
  std::atomic<int> dialled_{0};
  std::atomic<int> closed_{0};
  std::thread thread_;
};

uint32_t Loopback(int last) {
  return (127u << 24) | static_cast<uint32_t>(last);
}

class ListenerFloodTest : public ::testing::Test {
 protected:
  void Start(int backlog, const ListenerLimits& limits) {
    server_.SetLimits(limits);
    server_.OnMessages = [this](const std::vector<Message>& batch) {
      for (const Message& m : batch) got_.push_back(m.text);
    };
    server_.Port = 0;
    server_.Backlog = backlog;
    server_.Listen();
    port_ = server_.BoundPort();
    ASSERT_NE(port_, 0);
  }

  MessageServer server_;
  uint16_t port_ = 0;
  std::vector<std::string> got_;
};

TEST_F(ListenerFloodTest, AFloodFromOneAddressLeavesTheWindowsThreadFree) {
#if defined(__SANITIZE_THREAD__)
  // Ten times slower, the threads of given-up connections lag so far that a newcomer meets the
  // bound on those and is closed: the valid sender below would be, now and then.
  GTEST_SKIP() << "too slow under ThreadSanitizer for the valid sender's one try";
#endif
  Start(1024, ListenerLimits::ForThisProcess());
  // The window's thread: a timer that must keep firing, and a queue of fake downloads that a
  // tick starts one at a time, each done a moment later, as the scheduler would.
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start(20);
  int queued = 10, done = 0;
  bool running = false;
  QTimer scheduler;
  QObject::connect(&scheduler, &QTimer::timeout, [&] {
    if (running || queued == 0) return;
    running = true;
    --queued;
    QTimer::singleShot(20, [&] {
      running = false;
      ++done;
    });
  });
  scheduler.start(50);
  {
    SilentFlood flood(port_, {Loopback(1)}, 3000);
    ASSERT_TRUE(PumpUntil([&] { return flood.ClosedByListener() > 1000; }, milliseconds(10000)))
        << flood.ClosedByListener() << " of " << flood.Dialled() << " closed";
    const int ticks_before = ticks;
    const auto start = Clock::now();
    PumpUntil([&] { return done == 10; }, milliseconds(15000));
    const auto elapsed = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
    // Without a flood the timer would fire elapsed/20 times; a held thread fires it barely.
    EXPECT_GE(ticks - ticks_before, elapsed.count() / 20 / 4)
        << "in " << elapsed.count() << " ms, " << flood.Dialled() << " dialled";
    EXPECT_EQ(done, 10);
    // A sender from the same address still gets a reply: the silent ones go first.
    EXPECT_EQ(fixtures::SendMessage(port_, "", "valid"), kReply);
    EXPECT_TRUE(PumpUntil([&] { return got_ == std::vector<std::string>{"valid"}; }));
    EXPECT_GT(flood.ClosedByListener(), 1000);
  }
  // The flood's last connections may still wait in the backlog when it ends and are accepted
  // after the count first reaches zero: it must stay at zero for a while.
  const auto deadline = Clock::now() + milliseconds(10000);
  int quiet_checks = 0;
  while (quiet_checks < 20 && Clock::now() < deadline) {
    fixtures::PumpFor(milliseconds(10));
    quiet_checks = server_.OpenConnectionCount() == 0 ? quiet_checks + 1 : 0;
  }
  EXPECT_EQ(quiet_checks, 20) << server_.OpenConnectionCount();
}

TEST_F(ListenerFloodTest, ASlowSenderGetsThroughBesideSilentClientsOfManyAddresses) {
  ListenerLimits limits;
  limits.connections = 64;
  limits.per_address = 8;
  Start(128, limits);
  std::vector<uint32_t> sources;
  for (int i = 2; i < 2 + 16; ++i) sources.push_back(Loopback(i));
  // 16 addresses at their share of the total cap and beyond: every new one makes room.
  SilentFlood flood(port_, sources, 200, std::chrono::microseconds(500));
  ASSERT_TRUE(PumpUntil([&] { return flood.ClosedByListener() > 200; }, milliseconds(10000)));
  const std::string message = fixtures::SenderMessage("", "slow but steady");
  for (int round = 0; round < 3; ++round) {
    const int fd = Dial(Loopback(100), port_);
    ASSERT_GE(fd, 0);
    pollfd ready{fd, POLLOUT, 0};
    ASSERT_EQ(poll(&ready, 1, 5000), 1);
    const int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // Some 1.5 s for the message, while the flood keeps the listener at its cap.
    for (char c : message) {
      if (send(fd, &c, 1, MSG_NOSIGNAL) != 1) break;
      PumpFor(milliseconds(60));
    }
    const std::string reply = fixtures::ReceiveUpTo(fd, 16, 5000);
    close(fd);
    EXPECT_EQ(reply, kReply) << "round " << round << ", " << flood.ClosedByListener()
                             << " silent ones closed";
  }
  EXPECT_TRUE(PumpUntil([&] { return got_.size() == 3; }));
  EXPECT_EQ(got_, std::vector<std::string>(3, "slow but steady"));
}

int ThreadsOfThisProcess() {
  int count = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    ++count;
  return count;
}

// However fast connections come, the accepting threads stay within the cap and the waiting few:
// the rest wait in the system's queue, each without a thread or a descriptor of ours.
TEST_F(ListenerFloodTest, AFloodNeverRaisesTheThreadsBeyondTheCap) {
  ListenerLimits limits;
  limits.connections = 16;
  limits.per_address = 4;
  Start(1024, limits);
  const int before = ThreadsOfThisProcess();
  std::vector<uint32_t> sources;
  for (int i = 2; i < 2 + 32; ++i) sources.push_back(Loopback(i));
  int most = before;
  {
    SilentFlood flood(port_, sources, 600);
    const auto until = Clock::now() + milliseconds(3000);
    while (Clock::now() < until) {
      PumpFor(milliseconds(20));
      most = std::max(most, ThreadsOfThisProcess());
    }
    EXPECT_GT(flood.ClosedByListener(), 100);
  }
  // The flood's own thread is one of them.
  EXPECT_LE(most - before, static_cast<int>(limits.connections) + 64 + 1);
  // The flood's last connections, still queued, go first.
  PumpUntil([&] { return server_.OpenConnectionCount() == 0; }, milliseconds(20000));
  EXPECT_EQ(fixtures::SendMessage(port_, "", "through"), kReply);
  EXPECT_TRUE(PumpUntil([&] { return got_ == std::vector<std::string>{"through"}; }));
}

}  // namespace
}  // namespace intake
