// Thousands of loopback connections that misbehave in every way, interleaved with valid
// messages from several senders, against the main window's listener: every valid message is
// appended once and in order per sender, nothing else is, and threads and descriptors come
// back to their idle count.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/main_form.h"
#include "settings/ini_file.h"
#include "tests/faults/loopback.h"
#include "tests/fixtures/loopback.h"
#include "tests/fixtures/temp_dir.h"
#include "ui/error_box.h"
#include "ui/handler_guard.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSenders = 4;
constexpr int kPerSender = 100;
constexpr int kAbusers = 8;
constexpr int kPerAbuser = 325;        // with the senders' messages, 3000 connections in all
constexpr size_t kHeldPerAbuser = 60;  // silent connections open at once, per abuser
constexpr int kIdleLimitMs = 300;
constexpr int kDialAttemptMs = 100;
const char kReply[] = "OK              ";

// What an abusive connection does; each kind is checked for the listener's answer.
enum Abuse {
  kCloseAtOnce,
  kSilent,            // held until the listener gives up on it
  kHalfLengthHeld,    // two bytes of the first field, held
  kHalfLengthClosed,  // two bytes of the first field, then closed
  kLettersField,      // "abcd": closed at once without a reply
  kTrailingBlanks,    // "12  ": the same
  kMessageThenReset,  // a whole message with the password, then SO_LINGER 0
  kWrongPassword,     // acknowledged, never appended
  kShortTextClosed,   // the text field ends early: never appended
  kShortTextHeld,     // the same, held
  kAbuseKinds
};

class Violations {
 public:
  void Add(const std::string& what) {
    std::lock_guard lock(mutex_);
    if (list_.size() < 20) list_.push_back(what);
    ++count_;
  }
  int Count() const { return count_; }
  std::string Text() const {
    std::lock_guard lock(mutex_);
    std::string all;
    for (const auto& v : list_) all += v + "\n";
    return all;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> list_;
  std::atomic<int> count_{0};
};

// Connects one at a time, each once the accept queue is empty: the listener's backlog of 1
// drops the handshake of a third waiting connection, and the system repeats it only a second
// later, which is no fault of the serving this test is about.
class Dialer {
 public:
  explicit Dialer(uint16_t port) : port_(port), listen_fd_(faults::FindListeningSocket(port)) {}
  bool Ok() const { return listen_fd_ >= 0; }
  int Dial() {
    std::lock_guard lock(mutex_);
    for (int spins = 0; faults::AcceptQueueLength(listen_fd_) > 0 && spins < 20000; ++spins)
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    return fixtures::DialLoopback(port_, kDialAttemptMs, 5000, &retries_);
  }
  int Retries() const { return retries_; }

 private:
  uint16_t port_;
  int listen_fd_;
  std::mutex mutex_;
  std::atomic<int> retries_{0};
};

void CloseWithReset(int fd) {
  linger lg{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
  ::close(fd);
}

// One abuser: its connections in turn, silent ones held up to a cap and then checked to be
// closed by the listener with no byte sent.
void Abuser(int id, Violations& violations, Dialer& dialer) {
  std::deque<int> held;
  auto release_oldest = [&] {
    const int fd = held.front();
    held.pop_front();
    // A connect whose last handshake packet met a full accept queue is taken only when the
    // listener's side repeats its answer, a second or more later.
    const faults::PeerEnd end = faults::WaitPeerEnd(fd, violations.Count() ? 0 : 5000);
    if (end == faults::PeerEnd::kBytes) violations.Add("a held connection got a byte");
    if (end == faults::PeerEnd::kOpen) violations.Add("a held connection was never closed");
    ::close(fd);
  };
  for (int i = 0; i < kPerAbuser && !violations.Count(); ++i) {
    const int kind = (id + i) % kAbuseKinds;
    const std::string tag = std::to_string(id) + "-" + std::to_string(i);
    const int fd = dialer.Dial();
    if (fd < 0) {
      violations.Add("connect failed");
      continue;
    }
    std::string reply;
    switch (kind) {
      case kCloseAtOnce:
        ::close(fd);
        break;
      case kSilent:
        held.push_back(fd);
        break;
      case kHalfLengthHeld:
        fixtures::SendAll(fd, "00");
        held.push_back(fd);
        break;
      case kHalfLengthClosed:
        fixtures::SendAll(fd, "00");
        ::close(fd);
        break;
      case kLettersField:
      case kTrailingBlanks:
        fixtures::SendAll(fd, kind == kLettersField ? "abcd" : "12  ");
        reply = fixtures::ReceiveUpTo(fd, 16, 3000);
        if (!reply.empty()) violations.Add("reply to an invalid field: " + reply);
        ::close(fd);
        break;
      case kMessageThenReset:
        fixtures::SendAll(fd, fixtures::SenderMessage("pw", "gopher://reset/" + tag));
        CloseWithReset(fd);
        break;
      case kWrongPassword:
        fixtures::SendAll(fd, fixtures::SenderMessage("pW", "gopher://wrong/" + tag));
        reply = fixtures::ReceiveUpTo(fd, 16, 3000);
        if (reply != kReply) violations.Add("wrong password got '" + reply + "'");
        ::close(fd);
        break;
      case kShortTextClosed:
      case kShortTextHeld: {
        const std::string text = "gopher://broken/" + tag;
        fixtures::SendAll(
            fd, fixtures::LengthField(2) + "pw" + fixtures::LengthField(text.size() + 5) + text);
        if (kind == kShortTextHeld)
          held.push_back(fd);
        else
          ::close(fd);
        break;
      }
    }
    if (held.size() > kHeldPerAbuser) release_oldest();
  }
  while (!held.empty()) release_oldest();
}

void Sender(int id, Violations& violations, Dialer& dialer) {
  for (int n = 0; n < kPerSender && !violations.Count(); ++n) {
    const std::string url = "gopher://s" + std::to_string(id) + "/" + std::to_string(n);
    const int fd = dialer.Dial();
    std::string reply;
    if (fd >= 0 && fixtures::SendAll(fd, fixtures::SenderMessage("pw", url)))
      reply = fixtures::ReceiveUpTo(fd, 16, 5000);
    if (fd >= 0) ::close(fd);
    if (reply != kReply) violations.Add(url + " got '" + reply + "'");
  }
}

std::vector<std::string> Lines(const QPlainTextEdit* box) {
  std::vector<std::string> lines;
  for (const QString& line : box->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts))
    lines.push_back(line.toStdString());
  return lines;
}

class ListenerSoakTest : public ::testing::Test {
 protected:
  void SetUp() override { start_dir_ = fs::current_path(); }
  void TearDown() override {
    fs::current_path(start_dir_);
    fs::remove(settings::SettingsFilePath());
  }
  fs::path start_dir_;
  fixtures::TempDir dir_;
  std::vector<std::string> boxes_;
  ui::ErrorBoxes error_boxes_{
      {.sink = [this](const std::string& text) { boxes_.push_back(text); }}};
};

TEST_F(ListenerSoakTest, AbuseLeavesOnlyValidMessagesAndNoLeftovers) {
  const uint16_t port = fixtures::ClosedLoopbackPort();
  const fs::path path = settings::SettingsFilePath();
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "[Main]\nPort=" << port
                      << "\nPassword=pw\nDownloadTo=" << dir_.Path().string() << "\n";
  app::TMain_Form form(error_boxes_);
  form.Timer1.stop();  // the queue holds still: only the listener changes it
  ui::Guard(error_boxes_, [&] { form.FormCreate(); });
  ASSERT_TRUE(boxes_.empty()) << boxes_.front();
  ASSERT_EQ(form.NMServ_NMMSGServ.BoundPort(), port);
  intake::ListenerLimits limits = intake::ListenerLimits::ForThisProcess();
  limits.message_time = limits.close_wait = std::chrono::milliseconds(kIdleLimitMs);
  limits.per_address = limits.connections;  // every abuser comes from 127.0.0.1
  form.NMServ_NMMSGServ.SetLimits(limits);

  // One message first, so that whatever starts on first use is in the idle counts.
  auto deliver = [&](const std::string& url) {
    std::string reply;
    std::thread sender([&] { reply = fixtures::SendMessage(port, "pw", url); });
    faults::RunLoopUntil(
        [&] {
          const auto lines = Lines(form.DLURLS_Memo);
          return !lines.empty() && lines.back() == url;
        },
        5000);
    sender.join();
    return reply;
  };
  ASSERT_EQ(deliver("gopher://warm/0"), kReply);
  faults::RunLoopUntil([&] { return form.NMServ_NMMSGServ.OpenConnectionCount() == 0; }, 2000);
  const int idle_threads = faults::CountEntries("/proc/self/task");
  const int idle_fds = faults::CountEntries("/proc/self/fd");

  Violations violations;
  Dialer dialer(port);
  ASSERT_TRUE(dialer.Ok());
  std::atomic<int> running{kSenders + kAbusers};
  std::vector<std::thread> threads;
  for (int k = 0; k < kSenders; ++k)
    threads.emplace_back([&, k] {
      Sender(k, violations, dialer);
      --running;
    });
  for (int a = 0; a < kAbusers; ++a)
    threads.emplace_back([&, a] {
      Abuser(a, violations, dialer);
      --running;
    });
  int peak = 0;
  const bool finished = faults::RunLoopUntil(
      [&] {
        peak = std::max(peak, form.NMServ_NMMSGServ.OpenConnectionCount());
        return running == 0;
      },
      30000);
  if (!finished) ADD_FAILURE() << "soak did not end; the senders' sockets will time out";
  for (auto& t : threads) t.join();
  EXPECT_EQ(violations.Count(), 0) << violations.Text();
  EXPECT_GT(peak, static_cast<int>(kAbusers * kHeldPerAbuser / 2)) << "the soak held too few";
  std::cerr << "peak live connections " << peak << "; connects made again after " << kDialAttemptMs
            << " ms: " << dialer.Retries() << "\n";

  // The last hand-overs drain, then the listener is idle again.
  faults::RunLoopUntil([&] { return false; }, 100);
  EXPECT_TRUE(faults::RunLoopUntil(
      [&] {
        return form.NMServ_NMMSGServ.OpenConnectionCount() == 0 &&
               faults::CountEntries("/proc/self/task") <= idle_threads &&
               faults::CountEntries("/proc/self/fd") <= idle_fds;
      },
      10000))
      << "live " << form.NMServ_NMMSGServ.OpenConnectionCount() << ", threads "
      << faults::CountEntries("/proc/self/task") << " (idle " << idle_threads << "), fds "
      << faults::CountEntries("/proc/self/fd") << " (idle " << idle_fds << ")";

  std::map<int, std::vector<int>> per_sender;
  std::map<std::string, int> resets;
  std::vector<std::string> unexpected;
  for (const std::string& line : Lines(form.DLURLS_Memo)) {
    int k = 0, n = 0;
    char rest = 0;
    if (std::sscanf(line.c_str(), "gopher://s%d/%d%c", &k, &n, &rest) == 2)
      per_sender[k].push_back(n);
    else if (line.rfind("gopher://reset/", 0) == 0)
      ++resets[line];
    else if (line != "gopher://warm/0")
      unexpected.push_back(line);
  }
  std::vector<int> in_order(kPerSender);
  for (int n = 0; n < kPerSender; ++n) in_order[n] = n;
  for (int k = 0; k < kSenders; ++k) EXPECT_EQ(per_sender[k], in_order) << "sender " << k;
  EXPECT_EQ(per_sender.size(), static_cast<size_t>(kSenders));
  for (const auto& [line, count] : resets) EXPECT_EQ(count, 1) << line;
  EXPECT_TRUE(unexpected.empty()) << unexpected.front();
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();

  // The listener still takes a fresh message.
  EXPECT_EQ(deliver("gopher://fresh/1"), kReply);
  EXPECT_EQ(Lines(form.DLURLS_Memo).back(), "gopher://fresh/1");
}

}  // namespace
