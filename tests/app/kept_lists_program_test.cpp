// The kept lists of the built program across kills and stops, as a service manager runs it:
// every URL that got OK is kept, whatever ends the program.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "settings/kept_lists_file.h"
#include "settings/kept_store_open.h"
#include "tests/fixtures/child_process.h"
#include "tests/fixtures/fake_http_server.h"
#include "tests/fixtures/home.h"
#include "tests/fixtures/loopback.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/wait_until.h"
#include "tests/settings/kept_lists_print.h"
#include "tests/settings/kept_store_lists.h"

namespace {

namespace fs = std::filesystem;
using settings::KeptLists;
using std::chrono::milliseconds;
using std::chrono::seconds;

using fixtures::WaitUntil;

bool ExitedWith0(const std::optional<int>& status) {
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

class KeptListsProgramTest : public ::testing::Test {
 protected:
  // The test reads the program's file with the program's key: the same data folder.
  void SetUp() override {
    fixtures::UseAsHome(home_.Path());
    port_ = fixtures::ClosedLoopbackPort();
    fs::create_directories(home_.Path() / "config");
    std::ofstream(home_.Path() / "config" / "Skelmer.ini")
        << "[Main]\nPort=" << port_ << "\nDownloadTo=" << downloads_.Path().string()
        << "\nKeepLists=1\n";
  }
  fixtures::ChildProcess Start(const std::string& log,
                               const std::vector<std::string>& args = {}) const {
    const std::string home = home_.Path().string();
    if (args.empty()) last_log_ = log;
    return fixtures::ChildProcess(
        SKELMER_PATH,
        {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config", "XDG_DATA_HOME=" + home + "/data",
         "XDG_RUNTIME_DIR=" + home, "QT_QPA_PLATFORM=offscreen"},
        home + "/" + log, args);
  }
  // Hands `url` to the program once it accepts, once; true when the sender got OK. The port
  // must be the program's own: another test's program on it would take the URL.
  bool Send(const std::string& url) const {
    const std::string listening = "listening on 127.0.0.1:" + std::to_string(port_) + "\n";
    if (!WaitUntil([&] { return Log(last_log_).find(listening) != std::string::npos; },
                   seconds(20)))
      return false;
    bool sent = false;
    WaitUntil([&] { return sent = fixtures::SendMessage(port_, "", url) == "OK              "; },
              seconds(20));
    return sent;
  }
  static KeptLists FileLists() { return settings::StoreLists(); }
  static unsigned FileMode() {
    struct stat st;
    EXPECT_EQ(stat(settings::KeptStorePath().c_str(), &st), 0);
    return st.st_mode & 07777;
  }
  // `skelmer --print-lists` of this home: its exit status and its lines.
  std::pair<int, std::vector<std::string>> PrintLists() const {
    std::optional<int> status;
    {
      fixtures::ChildProcess print = Start("print.txt", {"--print-lists"});
      status = print.WaitFor(seconds(30));
    }
    std::ifstream in(home_.Path() / "print.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return {status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1, lines};
  }
  // The URLs --print-lists shows in any list: the text after the tab, up to a blank.
  std::set<std::string> PrintedUrls() const {
    const auto [status, lines] = PrintLists();
    EXPECT_EQ(status, 0);
    std::set<std::string> urls;
    for (const std::string& line : lines) {
      const std::string entry = line.substr(line.find('\t') + 1);
      urls.insert(entry.substr(0, entry.find(' ')));
    }
    return urls;
  }
  std::string Log(const std::string& name) const {
    std::ifstream in(home_.Path() / name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fixtures::TempDir home_;
  fixtures::TempDir downloads_;
  mutable std::string last_log_;  // of the program last started
  uint16_t port_ = 0;
};

// Eight senders that send new URLs as fast as they are answered, until the program is gone;
// every URL that got OK is counted.
class Senders {
 public:
  explicit Senders(uint16_t port) {
    for (int t = 0; t < 8; ++t)
      threads_.emplace_back([this, port, t] {
        const auto end = std::chrono::steady_clock::now() + seconds(30);
        for (int i = 0; !stop_ && std::chrono::steady_clock::now() < end; ++i) {
          const std::string url = "gopher://h/" + std::to_string(t) + "-" + std::to_string(i);
          if (fixtures::SendMessage(port, "", url) == "OK              ") {
            std::lock_guard<std::mutex> lock(mutex_);
            acked_.push_back(url);
          }
        }
      });
  }
  ~Senders() { Stop(); }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return acked_.size();
  }
  std::vector<std::string> Stop() {
    stop_ = true;
    for (std::thread& t : threads_)
      if (t.joinable()) t.join();
    return acked_;
  }

 private:
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> acked_;
  std::vector<std::thread> threads_;
};

TEST_F(KeptListsProgramTest, EveryAcknowledgedUrlIsKeptAtEveryEnd) {
  std::mt19937 random(static_cast<unsigned>(getpid()));
  const struct {
    const char* name;
    std::vector<int> signals;
    int tries;
  } ends[] = {
      {"a stop", {SIGTERM}, 1},
      {"a second stop", {SIGTERM, SIGTERM}, 1},
      {"a kill at a random moment", {SIGKILL}, 3},
  };
  size_t total = 0;
  for (const auto& end : ends) {
    for (int n = 0; n < end.tries; ++n) {
      SCOPED_TRACE(std::string(end.name) + " " + std::to_string(n));
      std::optional<int> status;
      std::vector<std::string> acked;
      {
        fixtures::ChildProcess program = Start("run.log");
        ASSERT_TRUE(Send("gopher://h/first"));
        Senders senders(port_);
        ASSERT_TRUE(WaitUntil([&] { return senders.Count() > 20; }, seconds(20)));
        std::this_thread::sleep_for(milliseconds(200 + random() % 800));
        for (int sig : end.signals) {
          program.Signal(sig);
          std::this_thread::sleep_for(milliseconds(20));
        }
        status = program.WaitFor(seconds(20));
        acked = senders.Stop();
      }
      ASSERT_TRUE(status);
      if (end.signals[0] == SIGTERM) {
        EXPECT_TRUE(ExitedWith0(status));
      }
      const std::set<std::string> kept = PrintedUrls();
      size_t missing = 0;
      for (const std::string& url : acked) missing += kept.count(url) == 0;
      EXPECT_EQ(missing, 0u) << "of " << acked.size();
      EXPECT_GT(acked.size(), 20u);
      total += acked.size();
    }
  }
  EXPECT_GT(total, 100u);
}

TEST_F(KeptListsProgramTest, OfTwoProgramsStartedTogetherTheLockHolderListens) {
  for (int n = 0; n < 10; ++n) {
    SCOPED_TRACE(n);
    fixtures::ChildProcess a = Start("a.log");
    fixtures::ChildProcess b = Start("b.log");
    std::optional<int> a_end, b_end;
    ASSERT_TRUE(WaitUntil(
        [&] {
          return (a_end = a.WaitFor(milliseconds(0))) || (b_end = b.WaitFor(milliseconds(0)));
        },
        seconds(20)));
    const bool a_lost = a_end.has_value();
    const std::optional<int>& lost = a_lost ? a_end : b_end;
    EXPECT_TRUE(WIFEXITED(*lost) && WEXITSTATUS(*lost) == 1);
    const std::string log = Log(a_lost ? "a.log" : "b.log");
    EXPECT_NE(log.find("holds the lock " + settings::KeptStoreLockPath()), std::string::npos)
        << log;
    EXPECT_EQ(log.find("listening on"), std::string::npos) << log;
    last_log_ = a_lost ? "b.log" : "a.log";
    ASSERT_TRUE(Send("gopher://h/" + std::to_string(n)));
    fixtures::ChildProcess& holder = a_lost ? b : a;
    holder.Signal(SIGTERM);
    EXPECT_TRUE(ExitedWith0(holder.WaitFor(seconds(20))));
  }
  EXPECT_EQ(PrintedUrls().size(), 10u);
}

TEST_F(KeptListsProgramTest, TheOldFileIsImportedAndTheStartSaysWhatWasLoaded) {
  settings::WriteKeptLists(
      {{"http://u:pw@h/a", "gopher://h/\x1b]0;x\x07"}, {"http://h/c"}, {"x y"}});
  {
    fixtures::ChildProcess program = Start("run.log");
    ASSERT_TRUE(Send("gopher://h/new"));
    program.Signal(SIGTERM);
    EXPECT_TRUE(ExitedWith0(program.WaitFor(seconds(20))));
  }
  const std::string log = Log("run.log");
  EXPECT_NE(log.find("Skelmer: kept lists loaded from " + settings::KeptStorePath() +
                     ": 2 current, 1 done, 1 errors\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("imported into"), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(settings::KeptListsPath()));
  const auto [status, lines] = PrintLists();
  EXPECT_EQ(status, 0);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "current\thttp://u:pw@h/a");
  EXPECT_EQ(lines[1], "current\tgopher://h/\\x1B]0;x\\x07");
  EXPECT_EQ(lines[lines.size() - 2], "done\thttp://h/c");
  EXPECT_EQ(lines.back(), "errors\tx y");
}

TEST_F(KeptListsProgramTest, NothingKeptPrintsNothingAndAnUnreadableStoreSaysWhy) {
  EXPECT_EQ(PrintLists(), (std::pair<int, std::vector<std::string>>{0, {}}));
  fs::create_directories(home_.Path() / "data/skelmer");
  fs::permissions(home_.Path() / "data/skelmer", fs::perms::owner_all);
  std::ofstream(settings::KeptStorePath()) << std::string(4096, 'x');
  const auto [status, lines] = PrintLists();
  EXPECT_EQ(status, 1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("Skelmer: the kept lists cannot be read: ")) << lines[0];
}

// A data folder of its own file system, so that it can run full or be read-only.
class SmallFolderTest : public KeptListsProgramTest {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    KeptListsProgramTest::SetUp();
    fs::create_directories(data_);
    ASSERT_EQ(mount("tmpfs", data_.c_str(), "tmpfs", 0, "size=64k,mode=0700"), 0)
        << strerror(errno);
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) umount2(data_.c_str(), MNT_DETACH);
  }
  bool Remount(const std::string& options, unsigned long flags = 0) {
    return mount("tmpfs", data_.c_str(), "tmpfs", MS_REMOUNT | flags, options.c_str()) == 0;
  }
  const fs::path data_ = home_.Path() / "data/skelmer";
  bool mounted_ = false;
};

TEST_F(SmallFolderTest, AFullFolderAnswersNothingUntilThereIsRoomAgain) {
  std::vector<std::string> acked;
  fixtures::ChildProcess program = Start("run.log");
  ASSERT_TRUE(Send("gopher://h/first"));
  acked.push_back("gopher://h/first");
  bool refused = false;
  for (int i = 0; i < 400 && !refused; ++i) {
    const std::string url = "gopher://h/" + std::to_string(i) + "/" + std::string(1500, 'p');
    if (fixtures::SendMessage(port_, "", url) == "OK              ")
      acked.push_back(url);
    else
      refused = true;
  }
  ASSERT_TRUE(refused) << "64 KiB held every URL";
  EXPECT_TRUE(WaitUntil(
      [&] { return Log("run.log").find("cannot be kept in") != std::string::npos; }, seconds(5)))
      << Log("run.log");
  EXPECT_NE(fixtures::SendMessage(port_, "", "gopher://h/still-full/" + std::string(1500, 'q')),
            "OK              ");
  ASSERT_TRUE(Remount("size=4m"));
  ASSERT_TRUE(Send("gopher://h/room-again"));
  acked.push_back("gopher://h/room-again");
  EXPECT_TRUE(WaitUntil(
      [&] {
        return Log("run.log").find("again; messages are acknowledged again") != std::string::npos;
      },
      seconds(5)))
      << Log("run.log");
  program.Signal(SIGKILL);
  program.WaitFor(seconds(10));
  const std::set<std::string> kept = PrintedUrls();
  for (const std::string& url : acked) EXPECT_EQ(kept.count(url), 1u) << url.substr(0, 40);
}

TEST_F(SmallFolderTest, AStoreThatCanBeNeitherOpenedNorMovedIsLeftAndNothingListens) {
  ASSERT_TRUE(Remount("size=1m"));
  std::ofstream(data_ / "lists.db") << std::string(4096, 'x');
  fs::permissions(data_ / "lists.db", fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(Remount("size=1m", MS_RDONLY));
  {
    fixtures::ChildProcess program = Start("ro.log");
    const std::optional<int> status = program.WaitFor(seconds(20));
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1);
  }
  const std::string log = Log("ro.log");
  // Headless, the one line that names why the run ends.
  EXPECT_EQ(log.rfind("Skelmer: cannot start: ", 0), 0u) << log;
  EXPECT_EQ(log.find("listening on"), std::string::npos) << log;
  EXPECT_EQ(fixtures::SendMessage(port_, "", "gopher://h/x"), "");
  std::ifstream in(data_ / "lists.db");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string(4096, 'x'));
  // Writable again: the next start moves it aside and keeps.
  ASSERT_TRUE(Remount("size=1m"));
  fixtures::ChildProcess program = Start("rw.log");
  ASSERT_TRUE(Send("gopher://h/kept"));
  EXPECT_EQ(PrintedUrls(), std::set<std::string>{"gopher://h/kept"});
}

TEST_F(KeptListsProgramTest, UrlsAcknowledgedBeforeAKillComeBackAndAreFetched) {
  std::optional<fixtures::FakeHttpServer> stalls;
  stalls.emplace(std::vector<std::vector<fixtures::HttpAction>>{
      {fixtures::Send("HTTP/1.0 200 OK\r\n\r\npartial"), fixtures::StaySilent()}});
  fixtures::FakeHttpServer serves({{fixtures::Send("HTTP/1.0 200 OK\r\n\r\nbody")}});
  const std::string stalled = "http://127.0.0.1:" + std::to_string(stalls->Port()) + "/a.bin";
  const std::string b = "http://127.0.0.1:" + std::to_string(serves.Port()) + "/b.bin";
  const std::string c = "http://127.0.0.1:" + std::to_string(serves.Port()) + "/c.bin";
  {
    fixtures::ChildProcess program = Start("run1.log");
    ASSERT_TRUE(Send(stalled));
    ASSERT_TRUE(Send(b));
    ASSERT_TRUE(Send(c));
    program.Signal(SIGKILL);
    ASSERT_TRUE(program.WaitFor(seconds(10)));
  }
  EXPECT_EQ(FileMode(), 0600u);
  // The transfer that the kill cut off is back too, at the head.
  EXPECT_EQ(FileLists(), (KeptLists{{stalled, b, c}, {}, {}}));

  stalls.reset();  // the next run's try at it is refused
  fixtures::ChildProcess program = Start("run2.log");
  EXPECT_TRUE(WaitUntil(
      [&] { return downloads_.Read("b.bin") == "body" && downloads_.Read("c.bin") == "body"; },
      seconds(30)));
  program.Signal(SIGTERM);
  EXPECT_TRUE(ExitedWith0(program.WaitFor(seconds(20))));
  const KeptLists kept = FileLists();
  EXPECT_EQ(kept.current, std::vector<std::string>{});
  EXPECT_EQ(kept.done, (std::vector<std::string>{b, c}));
  ASSERT_EQ(kept.errors.size(), 1u);
  EXPECT_TRUE(kept.errors[0].starts_with(stalled + " ")) << kept.errors[0];
}

TEST_F(KeptListsProgramTest, AStopWaitsForTheTransferAndTheNextRunFetchesTheRest) {
  // The first file trickles for about a second; the others come at once.
  fixtures::FakeHttpServer server(
      {{fixtures::Drip("HTTP/1.0 200 OK\r\n\r\n" + std::string(40, 's'), 40, 2)},
       {fixtures::Send("HTTP/1.0 200 OK\r\n\r\nquick")}});
  const std::string base = "http://127.0.0.1:" + std::to_string(server.Port()) + "/";
  {
    fixtures::ChildProcess program = Start("run1.log");
    for (const char* name : {"slow", "second", "third"}) ASSERT_TRUE(Send(base + name));
    ASSERT_TRUE(WaitUntil([&] { return downloads_.Exists("slow"); }, seconds(20)));
    program.Signal(SIGTERM);
    EXPECT_TRUE(ExitedWith0(program.WaitFor(seconds(20))));
  }
  EXPECT_EQ(downloads_.Read("slow"), std::string(40, 's'));
  EXPECT_EQ(FileLists(), (KeptLists{{base + "second", base + "third"}, {base + "slow"}, {}}));

  fixtures::ChildProcess program = Start("run2.log");
  EXPECT_TRUE(WaitUntil(
      [&] { return downloads_.Read("second") == "quick" && downloads_.Read("third") == "quick"; },
      seconds(30)));
  program.Signal(SIGTERM);
  EXPECT_TRUE(ExitedWith0(program.WaitFor(seconds(20))));
  EXPECT_EQ(FileLists(), (KeptLists{{}, {base + "slow", base + "second", base + "third"}, {}}));
}

TEST_F(KeptListsProgramTest, ATransferEndedByASecondStopIsKeptAtTheHeadUnrecorded) {
  fixtures::FakeHttpServer stalls(
      {{fixtures::Send("HTTP/1.0 200 OK\r\n\r\npartial"), fixtures::StaySilent()}});
  const std::string base = "http://127.0.0.1:" + std::to_string(stalls.Port()) + "/";
  fixtures::ChildProcess program = Start("run1.log");
  ASSERT_TRUE(Send(base + "stalled.bin"));
  ASSERT_TRUE(Send(base + "next.bin"));
  ASSERT_TRUE(
      WaitUntil([&] { return downloads_.ReadArriving("stalled.bin") == "partial"; }, seconds(20)));
  program.Signal(SIGTERM);
  std::this_thread::sleep_for(milliseconds(300));
  program.Signal(SIGTERM);
  EXPECT_TRUE(ExitedWith0(program.WaitFor(seconds(20))));
  EXPECT_EQ(FileLists(), (KeptLists{{base + "stalled.bin", base + "next.bin"}, {}, {}}));
}

}  // namespace
