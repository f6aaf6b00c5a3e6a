// The kept lists of the built program across a kill and a stop, as a service manager runs it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "settings/kept_lists_file.h"
#include "tests/fixtures/child_process.h"
#include "tests/fixtures/fake_http_server.h"
#include "tests/fixtures/home.h"
#include "tests/fixtures/loopback.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/settings/kept_lists_print.h"

namespace {

namespace fs = std::filesystem;
using settings::KeptLists;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Polls `pred` until it holds or `limit` passes; calls it no more once it held.
template <typename Pred>
bool WaitUntil(Pred pred, milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (pred()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(milliseconds(20));
  }
}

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
  fixtures::ChildProcess Start(const std::string& log) const {
    const std::string home = home_.Path().string();
    return fixtures::ChildProcess(
        SKELMER_PATH,
        {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config", "XDG_DATA_HOME=" + home + "/data",
         "XDG_RUNTIME_DIR=" + home, "QT_QPA_PLATFORM=offscreen"},
        home + "/" + log);
  }
  // Hands `url` to the program once it accepts, once; true when the sender got OK.
  bool Send(const std::string& url) const {
    bool sent = false;
    WaitUntil([&] { return sent = fixtures::SendMessage(port_, "", url) == "OK              "; },
              seconds(20));
    return sent;
  }
  static KeptLists FileLists() {
    const settings::KeptListsRead read = settings::ReadKeptLists();
    EXPECT_EQ(read.problem, "");
    return read.lists;
  }
  static unsigned FileMode() {
    struct stat st;
    EXPECT_EQ(stat(settings::KeptListsPath().c_str(), &st), 0);
    return st.st_mode & 07777;
  }

  fixtures::TempDir home_;
  fixtures::TempDir downloads_;
  uint16_t port_ = 0;
};

TEST_F(KeptListsProgramTest, UrlsAcknowledgedASecondBeforeAKillComeBackAndAreFetched) {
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
    std::this_thread::sleep_for(milliseconds(1000));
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
