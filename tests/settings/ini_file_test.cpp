#include "settings/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/errors.h"
#include "tests/fixtures/home.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/unprivileged.h"

namespace {

namespace fs = std::filesystem;

class IniFileTest : public ::testing::Test {
 protected:
  void SetUp() override { fixtures::UseAsHome(dir_.Path()); }
  fixtures::TempDir dir_;
};

struct ReadCase {
  const char* what;
  std::string content;
  std::string section;
  std::string key;
  std::string want;  // with the default "DEF"
};

TEST_F(IniFileTest, ReadStringTable) {
  const std::string a2047(2047, 'a');
  const ReadCase cases[] = {
      {"names without case", "[MAIN]\nport=80\n", "Main", "Port", "80"},
      {"blanks around names and value", "[ Main ]\n  Key \t=   /srv/x y \t\n", "Main", "Key",
       "/srv/x y"},
      {"double quotes", "[Main]\nKey=  \"  a b  \"  \n", "Main", "Key", "  a b  "},
      {"single quotes", "[Main]\nKey='x'\n", "Main", "Key", "x"},
      {"one pair only", "[Main]\nKey=\"\"x\"\"\n", "Main", "Key", "\"x\""},
      {"unmatched quotes", "[Main]\nKey=\"x'\n", "Main", "Key", "\"x'"},
      {"lone quote", "[Main]\nKey=\"\n", "Main", "Key", "\""},
      {"empty value", "[Main]\nKey=\n", "Main", "Key", ""},
      {"blank value", "[Main]\nKey=   \n", "Main", "Key", ""},
      {"empty quoted value", "[Main]\nKey=''\n", "Main", "Key", ""},
      {"first = splits", "[Main]\nKey=a=b\n", "Main", "Key", "a=b"},
      {"2047 characters", "[Main]\nKey=" + a2047 + "\n", "Main", "Key", a2047},
      {"3000 characters cut", "[Main]\nKey=" + std::string(3000, 'a') + "\n", "Main", "Key", a2047},
      {"missing section", "[Other]\nKey=1\n", "Main", "Key", "DEF"},
      {"missing key", "[Main]\nOther=1\n", "Main", "Key", "DEF"},
      {"key of another section", "[Main]\n[Other]\nKey=1\n", "Main", "Key", "DEF"},
      {"key before any section", "Key=1\n[Main]\n", "Main", "Key", "DEF"},
      {"line without =", "[Main]\nKey\n", "Main", "Key", "DEF"},
      {"first of two keys", "[Main]\nKey=1\nKEY=2\n", "Main", "Key", "1"},
      {"second section of the name", "[Main]\nA=1\n[x]\n[main]\nKey=2\n", "Main", "Key", "2"},
      {"CR LF lines", "[Main]\r\nPort=80\r\nKey=/a b\r\n", "Main", "Key", "/a b"},
      {"no line end at the end", "[Main]\nKey=v", "Main", "Key", "v"},
      {"value cut at NUL", std::string("[Main]\nKey=v\0w\n", 14), "Main", "Key", "v"},
      {"garbage before", std::string("\x01\xff\x00[[\n=\n]]=\n\xfe=\x00\n[Main]\nKey=v\n", 30),
       "Main", "Key", "v"},
      {"empty file", "", "Main", "Key", "DEF"},
  };
  for (const auto& c : cases) {
    dir_.Write("s.ini", c.content);
    settings::IniFile ini(dir_ / "s.ini");
    EXPECT_EQ(ini.ReadString(c.section, c.key, "DEF"), c.want) << c.what;
  }
}

TEST_F(IniFileTest, ReadIntegerTable) {
  const struct {
    std::string value;
    int32_t want;  // with the default 55443
  } cases[] = {
      {"80", 80},
      {"0x1F", 31},
      {"0X1f", 31},
      {"$1F", 31},
      {"0x", 55443},
      {"0X", 55443},
      {"", 55443},
      {"12345678901", 55443},
      {"abc", 55443},
      {"80x", 55443},
      {"65536", 65536},
      {"-1", -1},
      {"+8080", 8080},
      {"'80'", 80},
      {"\"0x10\"", 16},
      {"0x-1", 55443},
      {"2147483647", INT32_MAX},
      {"2147483648", 55443},
      {"-2147483648", INT32_MIN},
  };
  for (const auto& c : cases) {
    dir_.Write("s.ini", "[Main]\nPort=" + c.value + "\n");
    settings::IniFile ini(dir_ / "s.ini");
    EXPECT_EQ(ini.ReadInteger("main", "port", 55443), c.want) << "'" << c.value << "'";
  }
}

TEST_F(IniFileTest, UnreadablePathsGiveTheDefaultAndCreateNothing) {
  settings::IniFile missing(dir_ / "none/s.ini");
  EXPECT_EQ(missing.ReadString("Main", "Key", "DEF"), "DEF");
  EXPECT_EQ(missing.ReadInteger("Main", "Port", 55443), 55443);
  EXPECT_FALSE(dir_.Exists("none"));

  fs::create_directory(dir_.Path() / "adir");
  settings::IniFile folder(dir_ / "adir");
  EXPECT_EQ(folder.ReadString("Main", "Key", "DEF"), "DEF");

  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  settings::IniFile fifo(dir_ / "fifo");
  EXPECT_EQ(fifo.ReadString("Main", "Key", "DEF"), "DEF");
}

TEST_F(IniFileTest, LongLinesAreSkippedAndCopiedWhole) {
  // Longer than any line the reader keeps in memory.
  const std::string junk = "junk=" + std::string(3 << 20, 'j') + "\n";
  dir_.Write("s.ini", junk + "[Main]\nKey=v\n");
  settings::IniFile ini(dir_ / "s.ini");
  EXPECT_EQ(ini.ReadString("Main", "Key", "DEF"), "v");
  ini.WriteString("Main", "Key", "w");
  EXPECT_EQ(dir_.Read("s.ini"), junk + "[Main]\nKey=w\n");
}

TEST_F(IniFileTest, FirstWriteMakesFolderAndOrder) {
  settings::IniFile ini(settings::ComputeSettingsFilePath());
  ASSERT_EQ(ini.Path(), dir_ / "config/Skelmer.ini");
  ini.WriteString("Main", "DownloadTo", "C:\\");
  ini.WriteInteger("Main", "Port", 55443);
  ini.WriteString("Main", "Password", "");
  EXPECT_EQ(dir_.Read("config/Skelmer.ini"), "[Main]\nDownloadTo=C:\\\nPort=55443\nPassword=\n");
  struct stat st;
  ASSERT_EQ(stat((dir_ / "config").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Only the file itself is left: no temporary files beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.Path() / "config"), {}), 1);
}

TEST_F(IniFileTest, WritesKeepPlacesSectionsAndOtherLines) {
  dir_.Write("s.ini", "; note\n[Other]\nPort=1\n[main]\nport=1\nX=2\n\n[Last]\nB=3");
  settings::IniFile ini(dir_ / "s.ini");
  ini.WriteInteger("Main", "Port", -80);
  ini.WriteString("Main", "DownloadTo", "/d");
  ini.WriteString("Fresh", "K", "v");
  EXPECT_EQ(dir_.Read("s.ini"),
            "; note\n[Other]\nPort=1\n[main]\nport=-80\nX=2\nDownloadTo=/d\n\n[Last]\nB=3\n"
            "[Fresh]\nK=v\n");
  EXPECT_EQ(ini.ReadInteger("Other", "Port", 0), 1);
  EXPECT_EQ(ini.ReadInteger("Main", "Port", 0), -80);
}

TEST_F(IniFileTest, CrLfFileKeepsItsLineEnds) {
  dir_.Write("s.ini", "[Main]\r\nPort=1\r\n");
  settings::IniFile ini(dir_ / "s.ini");
  ini.WriteInteger("Main", "Port", 2);
  ini.WriteString("Main", "DownloadTo", "/x");
  EXPECT_EQ(dir_.Read("s.ini"), "[Main]\r\nPort=2\r\nDownloadTo=/x\r\n");
}

TEST_F(IniFileTest, ValuesThatReadBackAreWrittenAsGiven) {
  settings::IniFile ini(dir_ / "s.ini");
  const std::string values[] = {"C:\\", "/a b/c", "'x",          "x\"",
                                "",     "a=b",    "enc1:AAAA==", std::string(2047, 'z')};
  for (const std::string& v : values) {
    ini.WriteString("Main", "DownloadTo", v);
    EXPECT_EQ(ini.ReadString("Main", "DownloadTo", "DEF"), v);
  }
}

TEST_F(IniFileTest, RefusedWritesRaiseAndKeepTheOldFile) {
  const std::string old = "[Main]\nDownloadTo=/old\n";
  dir_.Write("s.ini", old);
  dir_.Write("plain", "not a folder");
  fs::create_directory(dir_.Path() / "adir");
  const struct {
    std::string path;
    std::string value;
  } cases[] = {
      {dir_ / "plain/Skelmer.ini", "/x"},  // parent is a regular file
      {dir_ / "plain/sub/Skelmer.ini", "/x"},
      {dir_ / "adir", "/x"},  // a folder where the file should be
      {dir_ / "s.ini", " /x"},
      {dir_ / "s.ini", "/x "},
      {dir_ / "s.ini", "\"/x\""},
      {dir_ / "s.ini", "'/x'"},
      {dir_ / "s.ini", "/x\n[Main]"},
      {dir_ / "s.ini", "/x\r"},
      {dir_ / "s.ini", std::string("/x\0y", 4)},
      {dir_ / "s.ini", std::string(2048, 'x')},
  };
  for (const auto& c : cases) {
    settings::IniFile ini(c.path);
    try {
      ini.WriteString("Main", "DownloadTo", c.value);
      ADD_FAILURE() << "no error for " << c.path << " '" << c.value << "'";
    } catch (const core::Error& e) {
      EXPECT_EQ(std::string(e.what()), "Unable to write to " + c.path);
    }
  }
  EXPECT_EQ(dir_.Read("s.ini"), old);
  EXPECT_EQ(dir_.Read("plain"), "not a folder");
  EXPECT_TRUE(fs::is_directory(dir_.Path() / "adir"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.Path()), {}), 3);
}

TEST_F(IniFileTest, FileThisUserMayNotWriteIsRefusedNotReplaced) {
  ASSERT_TRUE(fixtures::GiveToUnprivileged(dir_.Path().string()));
  const struct {
    mode_t mode;
    bool written;
  } cases[] = {{0600, true}, {0644, true}, {0444, false}, {0400, false}, {0200, false}};
  for (const auto& c : cases) {
    const std::string path = dir_ / "s.ini";
    fixtures::ChildOutcome got = fixtures::RunUnprivileged([&] {
      unlink(path.c_str());
      fixtures::TempDir::WriteFile(path, "[Main]\nPort=1\n");
      if (chmod(path.c_str(), c.mode) != 0) return std::string("chmod failed");
      std::string outcome = "written";
      try {
        settings::IniFile(path).WriteInteger("Main", "Port", 2);
      } catch (const core::Error& e) {
        outcome = e.what();
      }
      chmod(path.c_str(), 0600);
      return outcome + " | " + fixtures::TempDir::ReadFile(path);
    });
    if (!got.skipped.empty()) GTEST_SKIP() << got.skipped;
    const std::string want = c.written ? "written | [Main]\nPort=2\n"
                                       : "Unable to write to " + path + " | [Main]\nPort=1\n";
    EXPECT_EQ(got.output, want) << std::oct << c.mode;
  }
}

TEST_F(IniFileTest, WriteThroughASymbolicLinkKeepsTheLink) {
  dir_.Write("real.ini", "[Main]\nPort=1\n");
  fs::create_symlink(dir_.Path() / "real.ini", dir_.Path() / "link.ini");
  settings::IniFile ini(dir_ / "link.ini");
  ini.WriteInteger("Main", "Port", 2);
  EXPECT_TRUE(fs::is_symlink(dir_.Path() / "link.ini"));
  EXPECT_EQ(dir_.Read("real.ini"), "[Main]\nPort=2\n");
}

TEST_F(IniFileTest, SettingsPathFollowsTheEnvironmentOnce) {
  const std::string first = settings::SettingsFilePath();
  EXPECT_EQ(first, dir_ / "config/Skelmer.ini");

  setenv("XDG_CONFIG_HOME", "relative/cfg", 1);
  EXPECT_EQ(settings::ComputeSettingsFilePath(), dir_ / ".config/Skelmer.ini");
  setenv("XDG_CONFIG_HOME", "", 1);
  EXPECT_EQ(settings::ComputeSettingsFilePath(), dir_ / ".config/Skelmer.ini");
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(settings::ComputeSettingsFilePath(), dir_ / ".config/Skelmer.ini");
  setenv("XDG_CONFIG_HOME", "/elsewhere", 1);
  EXPECT_EQ(settings::ComputeSettingsFilePath(), "/elsewhere/Skelmer.ini");
  EXPECT_EQ(settings::SettingsFilePath(), first);
}

}  // namespace
