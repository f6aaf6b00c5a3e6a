// The program with its window on an X server of its own (Xvfb): a start that would end a run
// without a window shows its box and carries on.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixtures/child_process.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/wait_until.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

using fixtures::WaitUntil;

// What a command prints on standard output.
std::string Output(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[512];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  ::pclose(p);
  return out;
}

class WindowStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // -displayfd: the server picks a free display and writes its number once it accepts.
    xvfb_.emplace("/usr/bin/Xvfb", std::vector<std::string>{}, dir_ / "xvfb.log",
                  std::vector<std::string>{"-displayfd", "1", "-nolisten", "tcp", "-screen", "0",
                                           "1024x768x24"},
                  dir_ / "xvfb.err");
    ASSERT_TRUE(WaitUntil([&] { return dir_.Read("xvfb.log").ends_with("\n"); }, seconds(20)))
        << dir_.Read("xvfb.err");
    display_ = ":" + dir_.Read("xvfb.log").substr(0, dir_.Read("xvfb.log").size() - 1);
    std::filesystem::create_directories(dir_.Path() / "home/config");
    std::filesystem::create_directories(dir_.Path() / "dl");
    std::filesystem::permissions(dir_.Path() / "home", std::filesystem::perms::owner_all);
  }
  void TearDown() override {
    if (xvfb_) xvfb_->Signal(SIGTERM);
  }
  std::string SettingsPath() const { return dir_ / "home/config/Skelmer.ini"; }
  fixtures::ChildProcess Start() const {
    const std::string home = dir_ / "home";
    std::vector<std::string> env = {"HOME=" + home,
                                    "XDG_CONFIG_HOME=" + home + "/config",
                                    "XDG_RUNTIME_DIR=" + home,
                                    "DISPLAY=" + display_,
                                    "QT_QPA_PLATFORM=xcb",
                                    "PATH=/usr/bin:/bin"};
    // The sanitizer build's suppressions of what the X platform keeps until exit.
    if (const char* lsan = std::getenv("LSAN_OPTIONS"))
      env.push_back(std::string("LSAN_OPTIONS=") + lsan);
    return fixtures::ChildProcess(SKELMER_PATH, env, dir_ / "out.log", {}, dir_ / "err.log");
  }
  // The shown windows titled as the error boxes are.
  bool BoxShown() const {
    return !Output("DISPLAY=" + display_ + " xdotool search --onlyvisible --name '^Skelmer$'")
                .empty();
  }

  fixtures::TempDir dir_;
  std::optional<fixtures::ChildProcess> xvfb_;
  std::string display_;
};

TEST_F(WindowStartTest, AStartThatCannotWorkShowsItsBoxAndCarriesOn) {
  const struct {
    const char* name;
    std::string settings;  // empty: a folder stands at the settings file's path
  } cases[] = {
      {"port out of range", "Port=99999\nPassword=pw\nDownloadTo=" + (dir_ / "dl") + "\n"},
      {"folder missing", "Port=0\nDownloadTo=" + (dir_ / "gone") + "\n"},
      {"damaged password", "Port=0\nPassword=enc1:AAAA\nDownloadTo=" + (dir_ / "dl") + "\n"},
      {"folder as settings", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(SettingsPath());
    if (c.settings.empty()) {
      std::filesystem::create_directory(SettingsPath());
    } else {
      fixtures::TempDir::WriteFile(SettingsPath(), "[Main]\n" + c.settings);
      ::chmod(SettingsPath().c_str(), 0600);
    }
    fixtures::ChildProcess program = Start();
    WaitUntil([&] { return BoxShown() || program.WaitFor(milliseconds(0)); }, seconds(20));
    EXPECT_TRUE(BoxShown()) << dir_.Read("err.log");
    EXPECT_EQ(program.WaitFor(milliseconds(500)), std::nullopt) << dir_.Read("err.log");
    EXPECT_EQ(dir_.Read("err.log").find("cannot start"), std::string::npos);
    program.Signal(SIGTERM);
    const std::optional<int> status = program.WaitFor(seconds(20));
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << dir_.Read("err.log");
  }
}

}  // namespace
