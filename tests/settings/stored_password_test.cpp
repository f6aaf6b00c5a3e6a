#include "settings/stored_password.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "settings/password.h"
#include "tests/fixtures/home.h"
#include "tests/fixtures/temp_dir.h"

namespace {

class StoredPasswordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fixtures::UseAsHome(dir_.Path());
    std::filesystem::create_directories(dir_.Path() / "config");
  }
  fixtures::TempDir dir_;
  settings::IniFile ini_{dir_ / "config/Skelmer.ini"};
};

TEST_F(StoredPasswordTest, WriteBackStoresWhatTheFileHeld) {
  const std::string latin1 = "caf\xe9 na\xefve";
  const std::string broken = "enc1:bm90IGEgc2VhbGVkIHZhbHVl";
  const struct {
    const char* what;
    std::string line;  // the Password line, or "" for none
    std::string plain;
    bool readable;
  } cases[] = {
      {"protected, not UTF-8", "Password=" + settings::ProtectPassword(latin1), latin1, true},
      {"plain by hand, not UTF-8", "Password=" + latin1, latin1, true},
      {"unreadable", "Password=" + broken, "", false},
      {"missing", "", "", true},
  };
  for (const auto& c : cases) {
    dir_.Write("config/Skelmer.ini", "[Main]\nPort=1\n" + c.line + "\n");
    const std::string stored_before = ini_.ReadString("Main", "Password", "");
    settings::StoredPassword password(ini_);
    EXPECT_EQ(password.Plain(), c.plain) << c.what;
    EXPECT_EQ(password.Unreadable().empty(), c.readable) << c.what;
    password.WriteBack(ini_);

    const std::string stored = ini_.ReadString("Main", "Password", "none");
    if (!c.readable) {
      EXPECT_EQ(stored, stored_before) << c.what;
      EXPECT_THROW(settings::UnprotectPassword(stored), settings::EPasswordUnreadable);
      continue;
    }
    EXPECT_EQ(settings::UnprotectPassword(stored), c.plain) << c.what;
    EXPECT_TRUE(c.plain.empty() || stored.starts_with("enc1:")) << c.what << ": " << stored;
  }
}

}  // namespace
