// The web view as a client on loopback meets it, over lists that record every call: what a
// hostile request gets, and that it changes nothing.
#include <unistd.h>

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixtures/loopback.h"
#include "tests/fixtures/qt_pump.h"
#include "web/web_view.h"

namespace {

using namespace std::chrono_literals;

// Lists of fixed texts that count the calls which would change them.
class FakeLists : public web::Lists {
 public:
  std::vector<std::string> current = {"http://h/a", "http://h/b"};
  std::vector<std::vector<std::string>> queued;
  web::Running running;
  uint64_t version = 0;  // of every list; 0: not told, so nothing is kept
  int changes = 0;
  int reads = 0;

  web::State Read(const std::array<int, web::kListCount>& first, int size) override {
    ++reads;
    web::State state;
    state.lists[0].count = static_cast<int>(current.size());
    state.lists[0].first = first[0];
    for (int i = first[0]; i < state.lists[0].count && i < first[0] + size; ++i)
      state.lists[0].entries.push_back(QString::fromStdString(current[i]));
    for (web::ListPage& page : state.lists) page.version = version;
    state.running = running;
    return state;
  }
  bool Deliver(const std::vector<std::string>& urls) {
    ++changes;
    queued.push_back(urls);
    return true;
  }
  bool Remove(const std::vector<web::EntryRef>&) override { return ++changes, true; }
  bool Requeue(const std::vector<web::EntryRef>&) override { return ++changes, true; }
  int ClearDone() override { return ++changes, 0; }
};

struct Reply {
  int status = 0;  // 0: closed without an answer
  std::string head;
  std::string body;
};

Reply Parse(const std::string& raw) {
  Reply reply;
  const size_t end = raw.find("\r\n\r\n");
  if (raw.rfind("HTTP/1.1 ", 0) != 0 || end == std::string::npos) return reply;
  reply.status = std::stoi(raw.substr(9, 3));
  reply.head = raw.substr(0, end);
  reply.body = raw.substr(end + 4);
  return reply;
}

class WebServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    web::WebOptions options;
    options.port = fixtures::ClosedLoopbackPort();
    web::HttpServer::Limits limits;
    limits.arrival = 2s;
    view_.Start(options, "sesame", limits);
    ASSERT_NE(view_.Port(), 0) << (record_.empty() ? "" : record_.back());
  }

  // Sends `bytes` (dripped `gap_ms` apart a byte at a time when given) on a connection of its
  // own while the window's events run, and reads the answer until the server closes.
  Reply Exchange(const std::string& bytes, int gap_ms = 0) {
    std::promise<std::string> raw;
    std::thread client([&] {
      const int fd = fixtures::ConnectLoopback(view_.Port());
      std::atomic<bool> stop = false;
      if (gap_ms > 0)
        fixtures::DripAll(fd, bytes, gap_ms, stop);
      else
        fixtures::SendAll(fd, bytes);
      raw.set_value(fixtures::ReceiveUpTo(fd, 1 << 20, 5000));
      ::close(fd);
    });
    std::future<std::string> answer = raw.get_future();
    fixtures::PumpUntil([&] { return answer.wait_for(0s) == std::future_status::ready; }, 20s);
    client.join();
    return Parse(answer.get());
  }

  std::string Request(const std::string& method, const std::string& path, const std::string& extra,
                      const std::string& body = {}) {
    return method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + extra +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }

  static constexpr char kAuth[] = "Authorization: Basic dTpzZXNhbWU=\r\n";  // u:sesame
  std::string Token() { return "X-Skelmer-Token: " + view_.Token() + "\r\n"; }

  FakeLists lists_;
  std::vector<std::string> record_;
  web::WebView view_{lists_,
                     [this](const std::vector<std::string>& urls) { return lists_.Deliver(urls); },
                     [this](const std::string& line) { record_.push_back(line); }};
};

TEST_F(WebServerTest, AnswersThePasswordAndTheTokenOnly) {
  const Reply state = Exchange(Request("GET", "/api/state?current=0", kAuth));
  ASSERT_EQ(state.status, 200) << state.body;
  const QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(state.body)).object();
  EXPECT_EQ(json["current"]["count"].toInt(), 2);
  EXPECT_EQ(json["current"]["entries"].toArray().at(1).toString(), "http://h/b");
  for (const char* header : {"Content-Security-Policy: default-src 'none'; script-src 'self'",
                             "X-Content-Type-Options: nosniff", "Referrer-Policy: no-referrer",
                             "Cache-Control: no-store", "X-Frame-Options: DENY"}) {
    EXPECT_NE(state.head.find(header), std::string::npos) << header;
  }
  // A header just within its limit is the handler's.
  const Reply padded = Exchange(
      Request("GET", "/api/state", kAuth + ("X-Pad: " + std::string(15000, 'p') + "\r\n")));
  EXPECT_EQ(padded.status, 200) << padded.head;
  const Reply page = Exchange(Request("GET", "/", kAuth));
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("<script src=\"/app.js\""), std::string::npos);

  const Reply queued = Exchange(Request("POST", "/api/queue", std::string(kAuth) + Token(),
                                        R"({"urls":["http://h/c","ftp://h/d"]})"));
  EXPECT_EQ(queued.status, 200) << queued.body;
  ASSERT_EQ(lists_.queued.size(), 1u);
  EXPECT_EQ(lists_.queued[0], (std::vector<std::string>{"http://h/c", "ftp://h/d"}));
}

// The lists' part of the answer is kept while they stay as they were; the transfer's part is
// new in every answer.
TEST_F(WebServerTest, TheStateShowsTheTransferOfTheMomentBesideKeptLists) {
  lists_.version = 7;
  lists_.running.active = true;
  lists_.running.index = 0;
  lists_.running.url = "http://h/a";
  lists_.running.bytes = 10;
  auto state = [this] {
    const Reply reply = Exchange(Request("GET", "/api/state", kAuth));
    EXPECT_EQ(reply.status, 200) << reply.body;
    return QJsonDocument::fromJson(QByteArray::fromStdString(reply.body)).object();
  };
  const QJsonObject first = state();
  EXPECT_EQ(first["running"]["url"].toString(), "http://h/a");
  EXPECT_EQ(first["running"]["bytes"].toInt(), 10);
  lists_.running.bytes = 20;
  lists_.current.push_back("http://h/unseen");  // not told: the version stays
  const QJsonObject second = state();
  EXPECT_EQ(second["running"]["bytes"].toInt(), 20);
  EXPECT_EQ(second["current"]["entries"].toArray().size(), 2);
  lists_.running.active = false;
  ++lists_.version;
  const QJsonObject third = state();
  EXPECT_TRUE(third["running"].isNull());
  EXPECT_EQ(third["current"]["entries"].toArray().size(), 3);
  EXPECT_EQ(third["page_size"].toInt(), 1000);
}

TEST_F(WebServerTest, RefusesHostileRequestsAndChangesNothing) {
  const std::string auth = kAuth;
  const std::string good = R"({"urls":["http://h/x"]})";
  struct Case {
    const char* name;
    std::string bytes;
    // 0: the connection closes without an answer; -413: 413, or closed while the client still
    // sends (its unread bytes reset the connection, which may lose the answer)
    int status;
    const char* header = "";
    bool ours = true;  // answered by the view, with its strict headers; else by the library
  } cases[] = {
      {"no password", Request("POST", "/api/queue", Token(), good), 401, "WWW-Authenticate: Basic"},
      {"wrong password",
       Request("POST", "/api/queue", "Authorization: Basic dTpzZXNhbWU=x\r\n" + Token(), good),
       401},
      {"wrong password, right form",
       Request("POST", "/api/queue", "Authorization: Basic dTpTZXNhbWU=\r\n" + Token(), good), 401},
      {"missing token", Request("POST", "/api/queue", auth, good), 409, "X-Skelmer-Token: "},
      {"stale token", Request("POST", "/api/queue", auth + "X-Skelmer-Token: 00000000\r\n", good),
       409, "X-Skelmer-Token: "},
      {"foreign Host",
       "POST /api/queue HTTP/1.1\r\nHost: rebound.example\r\nConnection: close\r\n" + auth +
           Token() + "Content-Length: " + std::to_string(good.size()) + "\r\n\r\n" + good,
       421},
      {"two Hosts",
       "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: evil.example\r\n" + auth +
           "Connection: close\r\n\r\n",
       421},
      {"huge body",
       "POST /api/queue HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + auth + Token() +
           "Content-Length: 2000000\r\n\r\n" + std::string(1000, 'x'),
       413},
      {"huge chunked body",
       "POST /api/queue HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + auth + Token() +
           "Transfer-Encoding: chunked\r\n\r\n" +
           [] {
             std::string chunks;
             for (int i = 0; i < 20; ++i)
               chunks += "10000\r\n" + std::string(0x10000, 'a') + "\r\n";
             return chunks + "0\r\n\r\n";
           }(),
       -413},
      {"no Host", "GET /api/state HTTP/1.1\r\nConnection: close\r\n" + auth + "\r\n", 421},
      {"huge header",
       Request("GET", "/api/state", auth + "X-Pad: " + std::string(17000, 'p') + "\r\n"), 431},
      {"huge header in many fields",
       Request("GET", "/api/state",
               [&] {
                 std::string fields = auth;
                 for (int i = 0; i < 200; ++i)
                   fields += "X-Pad-" + std::to_string(i) + ": " + std::string(80, 'p') + "\r\n";
                 return fields;
               }()),
       431},
      {"header past the library's memory too",
       Request("GET", "/api/state", auth + "X-Pad: " + std::string(40000, 'p') + "\r\n"), 431, "",
       false},
      {"not JSON", Request("POST", "/api/queue", auth + Token(), "{urls"), 400},
      {"URL of two lines", Request("POST", "/api/queue", auth + Token(), R"({"urls":["a\nb"]})"),
       400},
      {"GET of a call", Request("GET", "/api/queue", auth), 405, "Allow: POST"},
      {"POST of the state", Request("POST", "/api/state", auth + Token()), 405},
      {"no such path", Request("GET", "/etc/passwd", auth), 404},
  };
  for (const Case& c : cases) {
    const Reply reply = Exchange(c.bytes);
    if (c.status == -413)
      EXPECT_TRUE(reply.status == 413 || reply.status == 0) << c.name << ": " << reply.head;
    else
      EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.head;
    EXPECT_NE(reply.head.find(c.header), std::string::npos) << c.name << ": " << reply.head;
    if (c.ours && reply.status != 0) {
      EXPECT_NE(reply.head.find("X-Content-Type-Options: nosniff"), std::string::npos) << c.name;
      EXPECT_NE(reply.head.find("Content-Security-Policy: default-src 'none'"), std::string::npos)
          << c.name;
      EXPECT_EQ(reply.body.rfind("{\"error\":", 0), 0u) << c.name << ": " << reply.body;
    }
    EXPECT_EQ(lists_.changes, 0) << c.name;
  }
  EXPECT_EQ(lists_.reads, 0);
}

TEST_F(WebServerTest, CutsOffARequestThatTakesLongerThanItsTime) {
  const std::string body = R"({"urls":["http://h/slow"]})";
  const std::string whole = Request("POST", "/api/queue", std::string(kAuth) + Token(), body);
  const size_t head = whole.find("\r\n\r\n") + 4;
  // Against 2 s allowed, each byte well within the server's time-out for silence.
  struct Case {
    const char* name;
    std::string at_once;
    std::string dripped;
    int gap_ms;
  } cases[] = {
      {"slow body", whole.substr(0, head), whole.substr(head), 300},  // 8 s
      {"slow header", "", whole.substr(0, 60), 150},                  // 9 s
  };
  for (const Case& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    std::promise<std::string> raw;
    std::thread client([&] {
      const int fd = fixtures::ConnectLoopback(view_.Port());
      std::atomic<bool> stop = false;
      fixtures::SendAll(fd, c.at_once);
      fixtures::DripAll(fd, c.dripped, c.gap_ms, stop);
      raw.set_value(fixtures::ReceiveUpTo(fd, 1 << 20, 5000));
      ::close(fd);
    });
    std::future<std::string> answer = raw.get_future();
    fixtures::PumpUntil([&] { return answer.wait_for(0s) == std::future_status::ready; }, 20s);
    client.join();
    EXPECT_EQ(Parse(answer.get()).status, 0) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << c.name;
    EXPECT_EQ(lists_.changes, 0) << c.name;
  }
}

TEST_F(WebServerTest, LocksAnAddressOutAfterFiveFailedLogins) {
  const std::string wrong = "Authorization: Basic dTp3cm9uZw==\r\n";  // u:wrong
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Exchange(Request("GET", "/api/state", wrong)).status, 401);
  // Now even the right password is not tried.
  const Reply locked = Exchange(Request("GET", "/api/state", kAuth));
  EXPECT_EQ(locked.status, 429);
  EXPECT_EQ(lists_.reads, 0);
  EXPECT_EQ(record_.back(),
            "locked 127.0.0.1 out of the web view for a minute after 5 failed logins");
  EXPECT_EQ(record_[record_.size() - 2],
            "refused a web login from 127.0.0.1: not the server password");
}

}  // namespace
