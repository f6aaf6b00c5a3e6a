#include "settings/main_settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "settings/ini_file.h"
#include "settings/password.h"
#include "tests/fixtures/home.h"
#include "tests/fixtures/temp_dir.h"

namespace {

class MainSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { fixtures::UseAsHome(dir_.Path()); }
  // Leaves the settings file holding `file`, or no settings file for none.
  void UseFile(const std::optional<std::string>& file) {
    std::remove(ini_.Path().c_str());
    if (file) dir_.Write("Skelmer.ini", *file);
  }
  fixtures::TempDir dir_;
  settings::IniFile ini_{dir_ / "Skelmer.ini"};
};

TEST_F(MainSettingsTest, MissingKeysGiveTheDefaultsAndPresentOnesTheirValue) {
  struct Case {
    const char* name;
    std::optional<std::string> file;  // none: no settings file at all
    int32_t port;
    std::string download_to, password;
  } cases[] = {
      {"no file", std::nullopt, 55443, "DEF", ""},
      {"empty file", "", 55443, "DEF", ""},
      {"other section", "[Other]\nPort=1\nDownloadTo=/x\nPassword=p\n", 55443, "DEF", ""},
      {"empty section", "[Main]\n", 55443, "DEF", ""},
      {"names in other cases", "[MAIN]\nport=80\ndownloadto=/srv\npassword=pw\n", 80, "/srv", "pw"},
      {"port no number, empty folder", "[Main]\nPort=80x\nDownloadTo=\n", 55443, "", ""},
      {"empty port", "[Main]\nPort=\n", 55443, "DEF", ""},
      {"port out of range kept", "[Main]\nPort=65536\n", 65536, "DEF", ""},
  };
  for (const Case& c : cases) {
    UseFile(c.file);
    EXPECT_EQ(settings::ReadPort(ini_), c.port) << c.name;
    EXPECT_EQ(settings::ReadDownloadTo(ini_, "DEF"), c.download_to) << c.name;
    EXPECT_EQ(settings::ReadPassword(ini_), c.password) << c.name;
    EXPECT_EQ(dir_.Exists("Skelmer.ini"), c.file.has_value()) << c.name;
  }
}

TEST_F(MainSettingsTest, HttpsIsOnOnlyForOne) {
  const struct {
    std::optional<std::string> file;
    bool on;
  } cases[] = {
      {std::nullopt, false},          {"[Main]\nPort=1\n", false},  {"[Main]\nHttps=1\n", true},
      {"[MAIN]\nhttps = 1\n", true},  {"[Main]\nHttps=0\n", false}, {"[Main]\nHttps=2\n", false},
      {"[Main]\nHttps=yes\n", false}, {"[Main]\nHttps=\n", false},  {"[Other]\nHttps=1\n", false},
  };
  for (const auto& c : cases) {
    UseFile(c.file);
    EXPECT_EQ(settings::ReadHttps(ini_), c.on) << c.file.value_or("no file");
  }
}

TEST_F(MainSettingsTest, KeepListsIsOnOnlyForOne) {
  const struct {
    std::optional<std::string> file;
    bool on;
  } cases[] = {
      {std::nullopt, false},
      {"[Main]\nKeepLists=1\n", true},
      {"[main]\nkeeplists = 1\n", true},
      {"[Main]\nKeepLists=0\n", false},
      {"[Main]\nKeepLists=yes\n", false},
      {"[Main]\nHttps=1\n", false},
  };
  for (const auto& c : cases) {
    UseFile(c.file);
    EXPECT_EQ(settings::ReadKeepLists(ini_), c.on) << c.file.value_or("no file");
  }
}

TEST_F(MainSettingsTest, WritesReadBackUnderTheMainKeysInTheSavesOrder) {
  settings::WriteDownloadTo(ini_, "/srv/in");
  settings::WritePort(ini_, -80);
  settings::WritePassword(ini_, "s3cret");
  const std::string text = dir_.Read("Skelmer.ini");
  EXPECT_EQ(text.rfind("[Main]\nDownloadTo=/srv/in\nPort=-80\nPassword=enc1:", 0), 0u) << text;
  EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
  EXPECT_EQ(settings::ReadDownloadTo(ini_, "DEF"), "/srv/in");
  EXPECT_EQ(settings::ReadPort(ini_), -80);
  EXPECT_EQ(settings::ReadPassword(ini_), "s3cret");
}

}  // namespace

namespace {

TEST_F(MainSettingsTest, ListenBacklogFromOneToSomaxconnElseOne) {
  const struct {
    std::string file;
    int backlog;
  } cases[] = {
      {"", 1},
      {"[Main]\nListenBacklog=128\n", 128},
      {"[main]\nlistenbacklog=$80\n", 128},
      {"[Main]\nListenBacklog=4096\n", 4096},
      {"[Main]\nListenBacklog=4097\n", 1},
      {"[Main]\nListenBacklog=0\n", 1},
      {"[Main]\nListenBacklog=-5\n", 1},
      {"[Main]\nListenBacklog=many\n", 1},
  };
  for (const auto& c : cases) {
    dir_.Write("Skelmer.ini", c.file);
    EXPECT_EQ(settings::ReadListenBacklog(ini_), c.backlog) << c.file;
  }
}

}  // namespace
