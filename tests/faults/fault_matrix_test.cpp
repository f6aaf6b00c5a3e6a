// A queue of URLs against servers that fail in every way, run through the main window as the
// program runs it: every URL ends in the done or errors list exactly once, in queue order, with
// its reason; the queue never stalls; nothing is written outside the download folder; and the
// program still fetches afterwards.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/main_form.h"
#include "settings/ini_file.h"
#include "tests/faults/loopback.h"
#include "tests/fixtures/fake_ftp_server.h"
#include "tests/fixtures/fake_http_server.h"
#include "tests/fixtures/loopback.h"
#include "tests/fixtures/temp_dir.h"
#include "ui/error_box.h"
#include "ui/handler_guard.h"

namespace {

namespace fs = std::filesystem;
using fixtures::Close;
using fixtures::FakeFtpScript;
using fixtures::FakeFtpServer;
using fixtures::FakeHttpServer;
using fixtures::Reset;
using fixtures::Send;
using fixtures::StaySilent;

const char kHttpFailure[] = "The HTTP Component was unable to download this file.";
const char kFtpConnection[] = "The connection to the FTP server failed.";
const char kFtpFailure[] = "The FTP Component was unable to download this file.";
const char kFtpReset[] = "The FTP Component reported an error. (10054) Connection reset by peer";
const char kReset[] = "10054:Connection reset by peer";
const char kTimedOut[] = "10060:Connection timed out";
const char kOk[] = "HTTP/1.0 200 OK\r\n\r\n";
constexpr size_t kFileSizeLimit = 1 << 20;

std::string Text(const QPlainTextEdit* box) {
  return box->toPlainText().toStdString();
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A header line of exactly `size` bytes, its CR LF included.
std::string HeaderLine(size_t size) {
  const std::string start = "X-Long: ";
  return start + std::string(size - start.size() - 2, 'a') + "\r\n";
}

// Holds the process's file-size limit down for one scope.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit lower = saved_;
    lower.rlim_cur = bytes;
    ok_ = setrlimit(RLIMIT_FSIZE, &lower) == 0;
  }
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }
  bool Ok() const { return ok_; }

 private:
  rlimit saved_{};
  bool ok_ = false;
};

class FaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    start_dir_ = fs::current_path();
    parent_ = root_.Path() / "parent";
    download_ = parent_ / "download";
    sibling_ = parent_ / "sibling";
    fs::create_directories(download_);
    fs::create_directories(sibling_);
    std::ofstream(sibling_ / "keep.txt") << "sibling";
    std::ofstream(parent_ / "keep.txt") << "parent";
  }
  void TearDown() override {
    fs::current_path(start_dir_);
    fs::remove(settings::SettingsFilePath());
  }

  // Settings of a run that downloads into download_ and listens on a free loopback port, and
  // a window made as the program makes it, with short client limits and a fast timer.
  std::unique_ptr<app::TMain_Form> StartForm() {
    port_ = fixtures::ClosedLoopbackPort();
    const fs::path path = settings::SettingsFilePath();
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "[Main]\nPort=" << port_
                        << "\nPassword=pw\nDownloadTo=" << download_.string() << "\n";
    auto form = std::make_unique<app::TMain_Form>(error_boxes_);
    form->Timer1.stop();
    ui::Guard(error_boxes_, [&] { form->FormCreate(); });
    form->StartUpDone();
    EXPECT_TRUE(boxes_.empty()) << boxes_.front();
    EXPECT_EQ(form->NMServ_NMMSGServ.BoundPort(), port_);
    form->HTTPComp.ConnectTimeout = form->HTTPComp.ReadTimeout = net::Millis(500);
    form->FTPComp.TimeOut = net::Millis(500);
    form->Timer1.setInterval(20);
    return form;
  }

  // A URL sent by a remote sender with the server password, appended once it has arrived.
  void Receive(app::TMain_Form& form, const std::string& url) {
    const int before = form.CurrentList().Count();
    std::string reply;
    std::thread sender([&] { reply = fixtures::SendMessage(port_, "pw", url); });
    faults::RunLoopUntil([&] { return form.CurrentList().Count() == before + 1; }, 5000);
    sender.join();
    EXPECT_EQ(reply, "OK              ") << url;
    EXPECT_EQ(form.CurrentList().Count(), before + 1) << url;
  }

  // A URL typed by the operator at the end of the current queue.
  static void Type(app::TMain_Form& form, const std::string& url) {
    QTextCursor cursor = form.DLURLS_Memo->textCursor();
    cursor.movePosition(QTextCursor::End);
    form.DLURLS_Memo->setTextCursor(cursor);
    form.DLURLS_Memo->insertPlainText(QString::fromStdString(url + "\n"));
  }

  // Every ftp URL names its fake server by its first path segment; the client's port follows
  // the head of the queue, since the port in an ftp URL is never used.
  void RouteFtp(app::TMain_Form& form) {
    auto route = [this, &form] {
      const std::string head = form.CurrentList().Head();
      const std::string prefix = "ftp://127.0.0.1/";
      if (head.rfind(prefix, 0) != 0) return;
      const std::string name =
          head.substr(prefix.size(), head.find('/', prefix.size()) - prefix.size());
      auto it = ftp_ports_.find(name);
      if (it != ftp_ports_.end()) form.FTPComp.Port = it->second;
    };
    QObject::connect(form.DLURLS_Memo, &QPlainTextEdit::textChanged, form.DLURLS_Memo, route);
    route();
  }

  struct Case {
    std::string url;
    std::string reason;  // empty: done
  };

  // Puts the cases into the queue, one received and one typed in turn.
  void Enqueue(app::TMain_Form& form, const std::vector<Case>& cases) {
    for (size_t i = 0; i < cases.size(); ++i) {
      if (i % 2 == 0)
        Receive(form, cases[i].url);
      else
        Type(form, cases[i].url);
    }
    ASSERT_EQ(form.CurrentList().Count(), static_cast<int>(cases.size()));
  }

  // Runs the real timer until the queue is empty, and compares both lists with the cases.
  void RunAndCheck(app::TMain_Form& form, const std::vector<Case>& cases, int limit_ms) {
    form.Timer1.start();
    const bool emptied = faults::RunLoopUntil(
        [&] { return form.CurrentList().Count() == 0 && !form.Queue().Busy(); }, limit_ms);
    form.Timer1.stop();
    EXPECT_TRUE(emptied) << "stalled at " << form.CurrentList().Head();
    std::string done, errors;
    for (const Case& c : cases) {
      if (c.reason.empty())
        done += c.url + "\n";
      else
        errors += c.url + " " + c.reason + "\n";
    }
    EXPECT_EQ(Text(form.DONEURLS_Memo), done);
    EXPECT_EQ(Text(form.ERRORURLS_Memo), errors);
  }

  fs::path start_dir_;
  fixtures::TempDir root_;
  fs::path parent_, download_, sibling_;
  uint16_t port_ = 0;
  std::vector<std::string> boxes_;
  ui::ErrorBoxes error_boxes_{
      {.sink = [this](const std::string& text) { boxes_.push_back(text); }}};
  std::map<std::string, uint16_t> ftp_ports_;
};

TEST_F(FaultTest, EveryFailureIsRecordedOnceInQueueOrder) {
  const std::string hdr = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n";
  std::string big_header = "HTTP/1.0 200 OK\r\n";
  while (big_header.size() <= (1u << 20)) big_header += HeaderLine(100);
  FakeHttpServer good({{Send(std::string(kOk) + "hello")}});
  FakeHttpServer reset_header({{Send("HTTP/1.0 200 OK\r\nContent-Ty"), Reset()}});
  FakeHttpServer reset_body({{Send(hdr + std::string(1000, 'b')), Reset()}});
  FakeHttpServer close_body({{Send(hdr + "partial"), Close()}});
  FakeHttpServer silent({{StaySilent()}});
  FakeHttpServer silent_body({{Send(hdr + "part"), StaySilent()}});
  FakeHttpServer loop(
      {{Send("HTTP/1.0 302 Found\r\nLocation: http://127.0.0.1:{PORT}/again\r\n\r\n")}});
  FakeHttpServer to_https({{Send("HTTP/1.0 301 Moved\r\nLocation: https://127.0.0.1/x\r\n\r\n")}});
  FakeHttpServer no_location({{Send("HTTP/1.0 302 Found\r\n\r\n")}});
  FakeHttpServer long_line({{Send("HTTP/1.0 200 OK\r\n" + HeaderLine(65537) + "\r\nbody")}});
  FakeHttpServer max_line({{Send("HTTP/1.0 200 OK\r\n" + HeaderLine(65536) + "\r\nbody")}});
  FakeHttpServer huge_header({{Send(big_header + "\r\nbody")}});
  FakeHttpServer big_body({{Send(hdr + std::string(3 * kFileSizeLimit, 'z'))}});

  FakeFtpScript script;
  script.data = "ftp body";
  FakeFtpServer ftp_good(script);
  faults::DroppingServer ftp_greeting;
  std::vector<std::unique_ptr<FakeFtpServer>> ftp_servers;
  auto ftp_with = [&](const std::string& name, auto change) {
    FakeFtpScript s = script;
    change(s);
    ftp_servers.push_back(std::make_unique<FakeFtpServer>(s));
    ftp_ports_[name] = ftp_servers.back()->Port();
  };
  for (const char* verb : {"USER", "PASS", "TYPE", "PORT", "RETR"})
    ftp_with(std::string("close-") + verb, [&](FakeFtpScript& s) { s.close_on = verb; });
  ftp_with("data-reset", [](FakeFtpScript& s) {
    s.data = std::string(1000, 'd');
    s.reset_data = true;
  });
  ftp_with("no-completion", [](FakeFtpScript& s) { s.completion.clear(); });
  ftp_with("no-data", [](FakeFtpScript& s) {
    s.connect_data = false;
    s.completion = "425 Can't open data connection.\r\n";
  });
  ftp_with("prelim", [](FakeFtpScript& s) { s.greeting = "120 soon\r\n220 now\r\n"; });
  ftp_with("silent", [](FakeFtpScript& s) { s.silent = true; });
  ftp_with("big", [](FakeFtpScript& s) { s.data = std::string(3 * kFileSizeLimit, 'z'); });
  ftp_ports_["good"] = ftp_good.Port();
  ftp_ports_["greeting"] = ftp_greeting.Port();
  ftp_ports_["refused"] = fixtures::ClosedLoopbackPort();

  auto http = [](const FakeHttpServer& s, const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(s.Port()) + path;
  };
  const std::string refused =
      "http://127.0.0.1:" + std::to_string(fixtures::ClosedLoopbackPort()) + "/r";
  const std::string ftp = "ftp://127.0.0.1/";
  const std::vector<Case> cases = {
      {refused, "Connection Failed"},
      {http(reset_header, "/rh"), kReset},
      {http(reset_body, "/rb"), kReset},
      {http(close_body, "/cut.txt"), ""},
      {http(silent, "/s"), kTimedOut},
      {http(silent_body, "/sb"), kTimedOut},
      {http(loop, "/loop"), kHttpFailure},
      {http(to_https, "/tls"), "HTTP Secure Socket is not supported"},
      {http(no_location, "/nowhere"), kHttpFailure},
      {http(long_line, "/long"), "Header line too long"},
      {http(max_line, "/max.txt"), ""},
      {http(huge_header, "/huge"), "Header line too long"},
      {http(big_body, "/full.bin"), "Stream write error"},
      {http(good, "/n/.."), "Cannot create file .."},
      {http(good, "/n/"), "No file found in URL"},
      {http(good, "/n/a\\b"), "Cannot create file a\\b"},
      {http(good, "/n/x:y"), "Cannot create file x:y"},
      {"http://127.0.0.1:" + std::to_string(good.Port()), "No file found in URL"},
      {"gopher://127.0.0.1/g", "Invalid Type"},
      {ftp + "refused/f", kFtpConnection},
      {ftp + "greeting/f", kFtpConnection},
      {ftp + "close-USER/f", kFtpConnection},
      {ftp + "close-PASS/f", kFtpConnection},
      {ftp + "close-TYPE/f", kFtpFailure},
      {ftp + "close-PORT/f", kFtpFailure},
      {ftp + "close-RETR/f", kFtpFailure},
      {ftp + "data-reset/f", kFtpReset},
      {ftp + "no-completion/f", kFtpFailure},
      {ftp + "no-data/f", kFtpFailure},
      {ftp + "prelim/prelim.ftp", ""},
      {ftp + "silent/f", kFtpConnection},
      {ftp + "big/ftpfull.bin", kFtpFailure},
      {ftp + "good/..", kFtpFailure},
      {ftp + "good/d/", "No file found in URL"},
      {ftp + "good/a\\b", ""},
      {ftp + "good/x:y", ""},
      {"ftp://127.0.0.1", "No file found in URL"},
      {http(good, "/last.txt"), ""},
      {ftp + "good/last.ftp", ""},
  };

  const auto outside = faults::Snapshot(parent_, download_);
  auto form = StartForm();
  RouteFtp(*form);
  Enqueue(*form, cases);
  faults::RunLoopUntil([&] { return form->NMServ_NMMSGServ.OpenConnectionCount() == 0; }, 2000);
  const int idle_fds = faults::CountEntries("/proc/self/fd");
  {
    FileSizeLimit limit(kFileSizeLimit);
    ASSERT_TRUE(limit.Ok());
    RunAndCheck(*form, cases, 25000);
  }
  // No failure leaves a socket or a file open (the fake servers close theirs at once).
  EXPECT_TRUE(
      faults::RunLoopUntil([&] { return faults::CountEntries("/proc/self/fd") <= idle_fds; }, 3000))
      << faults::CountEntries("/proc/self/fd") << " descriptors, " << idle_fds << " before";
  EXPECT_EQ(faults::Snapshot(parent_, download_), outside);
  EXPECT_EQ(fs::current_path(), download_);

  auto in_download = [&](const std::string& name) {
    std::ifstream in(download_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(in_download("cut.txt"), "partial");
  EXPECT_EQ(in_download("max.txt"), "body");
  EXPECT_EQ(in_download("last.txt"), "hello");
  EXPECT_EQ(in_download("last.ftp"), "ftp body");
  EXPECT_EQ(in_download("prelim.ftp"), "ftp body");
  EXPECT_EQ(in_download("a\\b"), "ftp body");
  EXPECT_EQ(fs::file_size(download_ / "full.bin"), kFileSizeLimit);

  // Afterwards a fresh request still arrives and is fetched.
  const std::vector<Case> after = {{http(good, "/after.txt"), ""}};
  Receive(*form, after[0].url);
  form->Timer1.start();
  EXPECT_TRUE(faults::RunLoopUntil(
      [&] { return Text(form->DONEURLS_Memo).find(after[0].url) != std::string::npos; }, 5000));
  EXPECT_EQ(in_download("after.txt"), "hello");
}

// The download folder goes away during a transfer: that transfer fails as its server's silence
// says, the URLs after it wait at the head without asking their servers, no file lands anywhere
// else, and once the folder is made again (a new one at the same path) the queue goes on.
TEST_F(FaultTest, DownloadFolderRemovedWhileRunning) {
  const std::string hdr = "HTTP/1.0 200 OK\r\n\r\n";
  FakeHttpServer stalls({{Send(hdr + "first part"), StaySilent()}});
  FakeHttpServer good({{Send(hdr + "hello")}});
  FakeFtpScript script;
  script.data = "ftp body";
  FakeFtpServer ftp_good(script);
  ftp_ports_["good"] = ftp_good.Port();
  auto http = [](const FakeHttpServer& s, const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(s.Port()) + path;
  };
  const std::vector<Case> cases = {
      {http(stalls, "/stalls.bin"), kTimedOut},
      {http(good, "/after.txt"), ""},
      {"ftp://127.0.0.1/good/after.ftp", ""},
      {http(good, "/n/.."), "Cannot create file .."},
  };
  auto form = StartForm();
  RouteFtp(*form);
  Enqueue(*form, cases);
  const auto outside = faults::Snapshot(parent_, download_);
  bool removed = false;
  form->HTTPComp.OnProgress = [&](const std::string&, uint64_t, uint64_t) {
    if (!removed) removed = fs::remove_all(download_) > 0;
  };
  form->Timer1.start();
  const std::string stalled = cases[0].url + " " + cases[0].reason + "\n";
  EXPECT_TRUE(faults::RunLoopUntil(
      [&] { return Text(form->ERRORURLS_Memo) == stalled && !form->Queue().Busy(); }, 10000));
  EXPECT_TRUE(removed);
  faults::RunLoopUntil([] { return false; }, 4500);  // two more ticks while it is gone
  EXPECT_EQ(form->CurrentList().Head(), cases[1].url);
  EXPECT_EQ(Text(form->ERRORURLS_Memo), stalled);
  EXPECT_EQ(Text(form->DONEURLS_Memo), "");
  EXPECT_TRUE(good.Requests().empty());
  EXPECT_EQ(faults::Snapshot(parent_, download_), outside);
  EXPECT_FALSE(fs::exists(download_));

  fs::create_directory(download_);
  RunAndCheck(*form, cases, 10000);
  EXPECT_EQ(faults::Snapshot(parent_, download_), outside);
  EXPECT_EQ(ReadFile(download_ / "after.txt"), "hello");
  EXPECT_EQ(ReadFile(download_ / "after.ftp"), "ftp body");
}

// A disk that runs out of space holds the URL, with no partial file left, until space is free.
TEST_F(FaultTest, FullFileSystem) {
  if (::mount("tmpfs", download_.c_str(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "cannot mount a small file system here";
  struct Unmount {
    fs::path dir, back;
    ~Unmount() {
      fs::current_path(back);
      ::umount(dir.c_str());
    }
  } unmount{download_, start_dir_};
  const std::string filler(700 << 10, 'f');
  std::ofstream(download_ / "filler") << filler;
  const std::string big_body(400 << 10, 'z');
  const std::string hdr = "HTTP/1.0 200 OK\r\n\r\n";
  FakeHttpServer big({{Send(hdr + big_body)}});
  FakeHttpServer good({{Send(hdr + "hello")}});
  FakeFtpScript script;
  script.data = big_body;
  FakeFtpServer ftp_big(script);
  ftp_ports_["big"] = ftp_big.Port();
  auto http = [](const FakeHttpServer& s, const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(s.Port()) + path;
  };
  const std::vector<Case> cases = {
      {http(big, "/full.bin"), ""},
      {"ftp://127.0.0.1/big/full.ftp", ""},
      {http(good, "/good.txt"), ""},
  };
  auto form = StartForm();
  RouteFtp(*form);
  Enqueue(*form, cases);
  form->Timer1.start();
  EXPECT_TRUE(faults::RunLoopUntil([&] { return big.Requests().size() >= 2; }, 10000));
  EXPECT_TRUE(faults::RunLoopUntil([&] { return !form->Queue().Busy(); }, 3000));
  form->Timer1.stop();
  EXPECT_EQ(form->CurrentList().Count(), 3);
  EXPECT_EQ(Text(form->ERRORURLS_Memo), "");
  EXPECT_EQ(Text(form->DONEURLS_Memo), "");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(download_))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"filler"});  // no partial file stays

  fs::remove(download_ / "filler");
  RunAndCheck(*form, cases, 10000);
  EXPECT_EQ(ReadFile(download_ / "full.bin"), big_body);
  EXPECT_EQ(ReadFile(download_ / "full.ftp"), big_body);
}

}  // namespace
