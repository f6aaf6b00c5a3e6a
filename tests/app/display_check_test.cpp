#include "app/display_check.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/fixtures/temp_dir.h"

namespace {

TEST(DisplayCheck, MissingOnlyWhenEveryPlatformLacksItsDisplay) {
  const struct {
    const char* platform;
    const char* x_display;
    bool wayland;
    bool missing;
  } cases[] = {
      {"", "", false, true},
      {"", ":0", false, false},
      {"", "", true, false},
      {"xcb", "", true, true},
      {"xcb", ":1", false, false},
      {"xcb:nograb", "", false, true},
      {"wayland", ":0", false, true},
      {"wayland-egl", "", true, false},
      {"wayland;xcb", ":0", false, false},
      {"wayland;xcb", "", false, true},
      {"offscreen", "", false, false},
      {"minimal", "", false, false},
      {"vnc:size=800x600", "", false, false},
      {"xcb;offscreen", "", false, false},
      {";", "", false, false},
  };
  for (const auto& c : cases) {
    app::DisplayEnvironment env{c.platform, c.x_display, c.wayland};
    EXPECT_EQ(app::DisplayMissing(env), c.missing)
        << "'" << c.platform << "' '" << c.x_display << "' " << c.wayland;
  }
}

TEST(DisplayCheck, ArgumentsComeBeforeTheEnvironment) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("DISPLAY", ":5", 1);
  std::string words[] = {"skelmer", "--platform", "xcb", "-display", ""};
  char* argv[] = {words[0].data(), words[1].data(), words[2].data(), words[3].data(),
                  words[4].data()};
  app::DisplayEnvironment env = app::ReadDisplayEnvironment(5, argv);
  EXPECT_EQ(env.platform, "xcb");
  EXPECT_EQ(env.x_display, "");
  env = app::ReadDisplayEnvironment(1, argv);
  EXPECT_EQ(env.platform, "offscreen");
  EXPECT_EQ(env.x_display, ":5");
  unsetenv("DISPLAY");
}

// The program itself, started where there is no display at all.
TEST(DisplayCheck, ProgramWithoutADisplaySaysSoAndExitsWithOne) {
  fixtures::TempDir home;
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + home.Path().string(),
                                  "XDG_RUNTIME_DIR=" + home.Path().string()};
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = SKELMER_PATH;
  char* argv[] = {program.data(), nullptr};
  int err[2];
  ASSERT_EQ(pipe(err), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(err[1]);
  std::string text;
  char buf[512];
  for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;) text.append(buf, n);
  close(err[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << ": " << text;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(text, "Skelmer: " + app::NoDisplayText() + "\n");
  EXPECT_FALSE(home.Exists(".config"));
}

}  // namespace
