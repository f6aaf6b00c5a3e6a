#include <gtest/gtest.h>

#include <string>

#include "fetch/ftp_client.h"
#include "fetch/http_client.h"
#include "queue/scheduler.h"
#include "queue/text_list.h"
#include "tests/fetch/http_test_support.h"
#include "tests/fixtures/fake_http_server.h"
#include "tests/fixtures/string_text_list.h"

namespace {

using namespace fixtures;

class SchedulerHttpTest : public http_test::InTempDir {};

TEST_F(SchedulerHttpTest, FetchesIntoFolderAndRecordsOutcomes) {
  FakeHttpServer server({
      {Send("HTTP/1.0 200 OK\r\n\r\npayload")},
      {Send("HTTP/1.0 404 Not Found\r\n\r\nmissing page")},
  });
  const std::string base = "http://127.0.0.1:" + std::to_string(server.Port());
  const std::string good = base + "/dl/file.bin";
  const std::string bad = base + "/dl/gone.txt";
  fixtures::StringTextList current(good + "\n" + bad + "\n"), done, errors;
  fetch::HttpClient http;
  fetch::FtpClient ftp;
  queue::Scheduler scheduler(current, done, errors, http, ftp);

  scheduler.Timer1Timer();
  EXPECT_EQ(done.Text(), good + "\n");
  EXPECT_EQ(dir_.Read("file.bin"), "payload");
  EXPECT_FALSE(scheduler.Downloading());

  scheduler.Timer1Timer();
  EXPECT_EQ(errors.Text(), bad + " The HTTP Component was unable to download this file.\n");
  EXPECT_EQ(dir_.Read("gone.txt"), "missing page");
  EXPECT_EQ(current.Count(), 0);
  EXPECT_FALSE(scheduler.Busy());
  EXPECT_FALSE(http.Busy());
}

TEST_F(SchedulerHttpTest, RepliesThatAreNoSuccessEndInTheErrorsList) {
  FakeHttpServer server({
      {Send("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\npart"), Close()},
      {Close()},
      {Send("HTTP/1.0 OK\r\n\r\n<p>error page</p>")},
      {Send("HTTP/1.0 302 Found\r\nLocation: ../sub/x.bin\r\n\r\n")},
      {Send("HTTP/1.0 200 OK\r\n\r\ndotted")},
      {Send("HTTP/1.0 302 Found\r\nLocation: /ok\rInjected: evil\r\n\r\n")},
      {Send("HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nwhole")},
  });
  const std::string base = "http://127.0.0.1:" + std::to_string(server.Port());
  const std::string cut = base + "/cut.bin", nothing = base + "/nothing",
                    garbled = base + "/garbled", dotted = base + "/a/b/dot.bin",
                    cr = base + "/cr.bin", whole = base + "/whole.bin";
  fixtures::StringTextList current(cut + "\n" + nothing + "\n" + garbled + "\n" + dotted + "\n" +
                                   cr + "\n" + whole + "\n"),
      done, errors;
  fetch::HttpClient http;
  fetch::FtpClient ftp;
  queue::Scheduler scheduler(current, done, errors, http, ftp);
  for (int tick = 0; tick < 10 && current.Count() > 0; ++tick) scheduler.Timer1Timer();

  EXPECT_EQ(done.Text(), dotted + "\n" + whole + "\n");
  const std::string reason = " The HTTP Component was unable to download this file.\n";
  EXPECT_EQ(errors.Text(), cut + " The body ended after 4 of 100 bytes\n" + nothing + reason +
                               garbled + reason + cr + reason);
  EXPECT_EQ(dir_.Read("cut.bin"), "part");
  EXPECT_EQ(dir_.Read("dot.bin"), "dotted");
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 7u);
  EXPECT_EQ(requests[4].substr(0, 25), "GET /a/sub/x.bin HTTP/1.0");
}

}  // namespace
