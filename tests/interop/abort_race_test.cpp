// A cancel at every moment of a transfer, through the real scheduler and clients: whichever
// event pump runs it, the attempt gets exactly one record and the queue moves on.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <functional>
#include <string>

#include "fetch/ftp_client.h"
#include "fetch/http_client.h"
#include "queue/scheduler.h"
#include "queue/text_list.h"
#include "tests/fetch/ftp_test_support.h"
#include "tests/fixtures/fake_ftp_server.h"
#include "tests/fixtures/fake_http_server.h"
#include "tests/fixtures/string_text_list.h"

namespace {

using namespace std::chrono_literals;

// Stands in for the event loop: every wait and every RunPending is one pump, and the k-th pump
// runs the hook, as a close request or the transfer watch would run inside it.
class PumpWaiter : public net::Waiter {
 public:
  PumpWaiter(int abort_at, std::function<void()> hook) : abort_at_(abort_at), hook_(hook) {}

  short Wait(int fd, short events, net::Millis limit) override {
    waiting_ = fd;
    cancelled_ = false;
    Pump();
    waiting_ = -1;
    if (cancelled_) return 0;
    pollfd p{fd, events, 0};
    return ::poll(&p, 1, static_cast<int>(limit.count())) > 0 ? p.revents : 0;
  }
  void Cancel(int fd) override { cancelled_ = cancelled_ || fd == waiting_; }
  void RunPending() override { Pump(); }

  int Pumps() const { return pumps_; }
  bool Fired() const { return fired_; }

 private:
  void Pump() {
    if (++pumps_ != abort_at_) return;
    fired_ = true;
    hook_();
  }

  int abort_at_;
  std::function<void()> hook_;
  int pumps_ = 0;
  int waiting_ = -1;
  bool cancelled_ = false;
  bool fired_ = false;
};

struct Run {
  int pumps = 0;
  bool cancelled_before_outcome = false;  // the hook ran before anything was recorded
  std::string done, errors;
  bool busy_after = true;
};

// One tick of the queue holding `url`, cancelled at pump `k` (0: never).
Run TickCancelledAt(int k, const std::string& url, uint16_t port) {
  ftptest::InTempDir dir;
  fixtures::StringTextList current(url + "\n"), done, errors;
  queue::Scheduler* scheduler = nullptr;
  Run run;
  PumpWaiter waiter(k, [&] {
    run.cancelled_before_outcome = done.Count() + errors.Count() == 0;
    scheduler->Cancel();
  });
  fetch::HttpClient http(waiter);
  fetch::FtpClient ftp(waiter);
  http.ReadTimeout = 2s;
  ftp.TimeOut = 2s;
  ftp.QuitTimeOut = 200ms;
  ftp.Port = port;
  queue::Scheduler s(current, done, errors, http, ftp);
  scheduler = &s;
  try {
    s.Timer1Timer();
  } catch (const std::exception&) {  // a box's text; what counts is the record
  }
  run.pumps = waiter.Pumps();
  run.done = done.Text();
  run.errors = errors.Text();
  run.busy_after = s.Busy();
  EXPECT_EQ(current.Text(), "");
  return run;
}

void ExpectOneRecordAtEveryPump(const std::string& url, uint16_t port) {
  const Run whole = TickCancelledAt(0, url, port);
  ASSERT_EQ(whole.done, url + "\n") << whole.errors;
  ASSERT_GT(whole.pumps, 2);
  // Pumps vary a little from run to run: go past the end.
  for (int k = 1; k <= whole.pumps + 2; ++k) {
    SCOPED_TRACE("cancelled at pump " + std::to_string(k));
    const Run run = TickCancelledAt(k, url, port);
    EXPECT_FALSE(run.busy_after);
    if (run.cancelled_before_outcome) {
      EXPECT_EQ(run.errors, url + " Cancelled\n");
      EXPECT_EQ(run.done, "");
    } else {
      EXPECT_EQ(run.done, url + "\n");
      EXPECT_EQ(run.errors, "");
    }
  }
}

TEST(AbortRace, FtpAnonymousAndWithALogin) {
  fixtures::FakeFtpScript script;
  script.data = std::string(3000, 'x');
  script.data_pieces = 3;
  fixtures::FakeFtpServer server(script);
  for (const std::string url : {"ftp://127.0.0.1/f.bin", "ftp://u:p@127.0.0.1/f.bin"}) {
    SCOPED_TRACE(url);
    ExpectOneRecordAtEveryPump(url, server.Port());
  }
}

TEST(AbortRace, Http) {
  fixtures::FakeHttpServer server(
      {{fixtures::Send("HTTP/1.0 200 OK\r\nContent-Length: 3000\r\n\r\n"),
        fixtures::Drip(std::string(3000, 'x'), 1, 1000)}});
  ExpectOneRecordAtEveryPump("http://127.0.0.1:" + std::to_string(server.Port()) + "/f.bin", 0);
}

}  // namespace
