#include "settings/settings_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "settings/ini_file.h"
#include "tests/fixtures/temp_dir.h"

namespace {

TEST(SettingsCheck, NamesEveryLineThatIsNotUsedAsWritten) {
  fixtures::TempDir dir;
  const settings::IniFile ini(dir / "Skelmer.ini");
  const std::string at = ini.Path() + " line ";
  const struct {
    const char* name;
    std::string file;
    std::vector<std::string> texts;
  } cases[] = {
      {"all keys as they should be",
       "[Main]\nPort=0x10\nDownloadTo=\nPassword=p\nListenBacklog=5\nHttps=1\nkeeplists=\"0\"\n"
       "WebPort=1\nWebAddress=a\nWebHosts=h\n[Other]\nPasword=x\n",
       {}},
      {"misspelt keys, value never shown",
       "; comment\n[Main]\nPasword=S3CRET\nKeepList=1\n",
       {at + "3: unknown key Pasword in [Main], not used",
        at + "4: unknown key KeepList in [Main], not used"}},
      {"values read otherwise",
       "[Main]\nPort=abc\nListenBacklog=0\nHttps=yes\nKeepLists=2\nPort=\n",
       {at + "2: Port=abc is not a whole number; the port 55443 is used",
        at + "3: ListenBacklog=0 is not a whole number from 1 to 4096; 1 is used",
        at + "4: Https=yes is neither 0 nor 1; it is off",
        at + "5: KeepLists=2 is neither 0 nor 1; it is off",
        at + "6: Port again, not used: line 2 gives it"}},
      {"an empty port",
       "[main]\nport=\n",
       {at + "2: Port= is not a whole number; the port 55443 is used"}},
      {"a second [Main]",
       "[Main]\nPort=1\n[X]\n[Main]\nPORT=2\n",
       {at + "5: Port again, not used: line 2 gives it"}},
  };
  for (const auto& c : cases) {
    dir.Write("Skelmer.ini", c.file);
    EXPECT_EQ(settings::CheckMainSection(ini), c.texts) << c.name;
  }
}

TEST(SettingsCheck, APlainPasswordInAFileOthersMayReadIsTold) {
  fixtures::TempDir dir;
  const settings::IniFile ini(dir / "Skelmer.ini");
  const struct {
    std::string password;
    mode_t mode;
    bool told;
  } cases[] = {
      {"plain", 0644, true}, {"plain", 0640, true},      {"plain", 0600, false},
      {"", 0644, false},     {"enc1:AAAA", 0644, false},
  };
  for (const auto& c : cases) {
    dir.Write("Skelmer.ini", "[Main]\nPassword=" + c.password + "\n");
    ASSERT_EQ(::chmod(ini.Path().c_str(), c.mode), 0);
    const std::string text = settings::ExposedPlainPassword(ini);
    EXPECT_EQ(!text.empty(), c.told) << c.password << " " << c.mode;
    EXPECT_EQ(text.find("plain\n"), std::string::npos);
    EXPECT_EQ(text.find("chmod 600") != std::string::npos, c.told) << text;
  }
}

}  // namespace
