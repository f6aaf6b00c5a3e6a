// A good file, then the same name fetched again and failing in each way a transfer fails (a
// 404 of nginx, a body nginx cuts, a reset, a cancel, FTP's refusals): the good file stays byte
// for byte, and no temporary stays beside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include "fetch/download_folder.h"
#include "fetch/ftp_client.h"
#include "fetch/http_client.h"
#include "queue/scheduler.h"
#include "queue/text_list.h"
#include "tests/fetch/ftp_test_support.h"
#include "tests/fixtures/fake_ftp_server.h"
#include "tests/fixtures/fake_http_server.h"
#include "tests/fixtures/nginx_server.h"
#include "tests/fixtures/string_text_list.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string RandomBytes(size_t n, unsigned seed) {
  std::string data(n, '\0');
  std::mt19937 gen(seed);
  for (char& c : data) c = static_cast<char>(gen());
  return data;
}

struct Queue {
  Queue() {
    http.ReadTimeout = 2s;
    ftp.TimeOut = 2s;
  }
  // One tick for `url`; returns the errors line it left ("" when done).
  std::string Fetch(const std::string& url) {
    current.SetText(url + "\n");
    done.SetText("");
    errors.SetText("");
    try {
      scheduler.Timer1Timer();
    } catch (const std::exception&) {  // the box's text; the list tells the outcome
    }
    EXPECT_FALSE(scheduler.Busy());
    return errors.Text();
  }
  fixtures::StringTextList current, done, errors;
  fetch::HttpClient http;
  fetch::FtpClient ftp;
  queue::Scheduler scheduler{current, done, errors, http, ftp};
};

bool NoTemporaryIn(const fs::path& dir) {
  for (const auto& entry : fs::directory_iterator(dir))
    if (fetch::IsPartFileName(entry.path().filename().string())) return false;
  return true;
}

TEST(FailedTransfer, NeverReplacesAGoodFile) {
  ftptest::InTempDir dir;
  const std::string good = RandomBytes(1 << 20, 1);
  const std::string other = RandomBytes(1 << 20, 2);
  fixtures::TempDir served;
  served.Write("1M.bin", good);
  fs::create_directory(served.Path() / "slow");
  served.Write("slow/1M.bin", other);
  fixtures::NginxServer nginx(served.Path().string(), "    location /slow/ { limit_rate 256k; }\n");
  ASSERT_TRUE(nginx.Up()) << nginx.ErrorLog();
  const std::string base = "http://127.0.0.1:" + std::to_string(nginx.Port());
  const std::string part =
      "HTTP/1.0 200 OK\r\nContent-Length: 1048576\r\n\r\n" + other.substr(0, 5000);
  fixtures::FakeHttpServer reset({{fixtures::Send(part), fixtures::Reset()}});
  fixtures::FakeHttpServer stalls({{fixtures::Send(part), fixtures::StaySilent()}});
  auto at = [](const fixtures::FakeHttpServer& s) {
    return "http://127.0.0.1:" + std::to_string(s.Port()) + "/1M.bin";
  };

  Queue q;
  ASSERT_EQ(q.Fetch(base + "/1M.bin"), "");
  ASSERT_TRUE(dir.Read("1M.bin") == good);

  const struct {
    const char* name;
    std::string url;
    std::function<void(Queue&, uint64_t received)> on_progress;
  } rows[] = {
      {"404", base + "/none/1M.bin", {}},
      {"body cut by the server", base + "/slow/1M.bin",
       [&](Queue&, uint64_t received) {
         if (received >= (64 << 10)) nginx.KillWorkers();
       }},
      {"reset", at(reset), {}},
      {"cancelled", at(stalls), [](Queue& q, uint64_t) { q.scheduler.Cancel(); }},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    q.http.OnProgress = [&](const std::string&, uint64_t received, uint64_t) {
      if (r.on_progress) r.on_progress(q, received);
    };
    EXPECT_NE(q.Fetch(r.url), "");
    EXPECT_TRUE(dir.Read("1M.bin") == good) << "the good file changed";
    EXPECT_TRUE(NoTemporaryIn(dir.Path()));
  }
}

TEST(FailedTransfer, NeverReplacesAGoodFileOverFtp) {
  ftptest::InTempDir dir;
  dir.Write("f.bin", "the good file");
  auto script = [](std::function<void(fixtures::FakeFtpScript&)> edit) {
    fixtures::FakeFtpScript s;
    s.data = std::string(3000, 'x');
    edit(s);
    return s;
  };
  const struct {
    const char* name;
    fixtures::FakeFtpScript script;
    bool cancel;
  } rows[] = {
      {"refused at RETR", script([](auto& s) { s.replies["RETR"] = "550 no such file\r\n"; }),
       false},
      {"data reset", script([](auto& s) { s.reset_data = true; }), false},
      {"refused at the end", script([](auto& s) { s.completion = "426 aborted\r\n"; }), false},
      {"cancelled", script([](auto& s) { s.hold_after_retr = false; }), true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    fixtures::FakeFtpServer server(r.script);
    Queue q;
    q.ftp.Port = server.Port();
    q.ftp.OnProgress = [&](const std::string&, uint64_t, uint64_t) {
      if (r.cancel) q.scheduler.Cancel();
    };
    EXPECT_NE(q.Fetch("ftp://127.0.0.1/f.bin"), "");
    EXPECT_EQ(dir.Read("f.bin"), "the good file");
    EXPECT_TRUE(NoTemporaryIn(dir.Path()));
  }
}

}  // namespace
