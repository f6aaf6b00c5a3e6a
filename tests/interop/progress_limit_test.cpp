// Servers that keep a transfer barely alive, a byte now and then, against the clients as the
// queue drives them: each such attempt ends at the progress limit with the outcome of a silent
// server, and the next URL is fetched.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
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

using namespace fixtures;

constexpr auto kWindow = std::chrono::milliseconds(1000);
constexpr int kDripMs = 25;  // 40 bytes in a window: far below the limit's kibibyte
const std::string kOk = "HTTP/1.0 200 OK\r\n\r\n";
const std::string kFtpFailure = "The FTP Component was unable to download this file.";

// Data, or the completion reply, one byte at a time.
FakeFtpScript Ftp(bool drip_data, bool drip_completion) {
  FakeFtpScript s;
  s.data = std::string(200, 'd');
  s.completion = "226-" + std::string(100, 'c') + "\r\n226 done\r\n";
  if (drip_data) {
    s.data_pieces = static_cast<int>(s.data.size());
    s.piece_pause = std::chrono::milliseconds(kDripMs);
  }
  if (drip_completion) s.completion_drip = std::chrono::milliseconds(kDripMs);
  return s;
}

TEST(DripFedTransfers, EachEndsAtTheProgressLimitAndTheQueueGoesOn) {
  const struct Row {
    std::string name;
    std::vector<HttpAction> http;      // when the first URL is an http one
    std::optional<FakeFtpScript> ftp;  // when it is an ftp one
    std::string reason;                // of its errors line; empty: it is done
    std::string box;                   // the error that leaves its tick
  } rows[] = {
      {"HTTP header",
       {Drip("HTTP/1.0 200 OK\r\nX-Pad: " + std::string(200, 'h') + "\r\n\r\n", kDripMs)},
       std::nullopt,
       "10060:Connection timed out",
       "10060:Connection timed out"},
      {"HTTP body",
       {Send(kOk), Drip(std::string(200, 'b'), kDripMs)},
       std::nullopt,
       "10060:Connection timed out",
       "10060:Connection timed out"},
      {"FTP data", {}, Ftp(true, false), kFtpFailure, ""},
      {"FTP control, the completion reply", {}, Ftp(false, true), kFtpFailure, ""},
      // 12.8 KB a second: slow, but far above the limit in every window.
      {"HTTP body, slow but moving",
       {Send(kOk), Drip(std::string(32000, 'm'), 20, 256)},
       std::nullopt,
       "",
       ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ftptest::InTempDir dir;
    FakeHttpServer good({{Send(kOk + "good")}});
    std::optional<FakeHttpServer> http_peer;
    std::optional<FakeFtpServer> ftp_peer;
    std::string first;
    if (row.ftp) {
      ftp_peer.emplace(*row.ftp);
      first = "ftp://127.0.0.1/pub/slow.bin";
    } else {
      http_peer.emplace(std::vector<std::vector<HttpAction>>{row.http});
      first = "http://127.0.0.1:" + std::to_string(http_peer->Port()) + "/slow.bin";
    }
    const std::string second = "http://127.0.0.1:" + std::to_string(good.Port()) + "/good.bin";
    fixtures::StringTextList current(first + "\n" + second + "\n"), done, errors;
    fetch::HttpClient http;
    fetch::FtpClient ftp;
    http.ReadTimeout = kWindow;
    ftp.TimeOut = kWindow;
    if (ftp_peer) ftp.Port = ftp_peer->Port();
    queue::Scheduler scheduler(current, done, errors, http, ftp);

    std::string box;
    try {
      scheduler.Timer1Timer();
    } catch (const std::exception& e) {
      box = e.what();
    }
    EXPECT_EQ(box, row.box);
    EXPECT_EQ(errors.Text(), row.reason.empty() ? "" : first + " " + row.reason + "\n");
    scheduler.Timer1Timer();
    EXPECT_EQ(done.Text(), row.reason.empty() ? first + "\n" + second + "\n" : second + "\n");
    EXPECT_EQ(dir.Read("good.bin"), "good");
    EXPECT_FALSE(scheduler.Busy());
  }
}

}  // namespace
