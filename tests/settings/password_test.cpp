#include "settings/password.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "settings/ini_file.h"
#include "settings/main_settings.h"
#include "tests/fixtures/home.h"
#include "tests/fixtures/temp_dir.h"

namespace {

namespace fs = std::filesystem;

class PasswordTest : public ::testing::Test {
 protected:
  void SetUp() override { fixtures::UseAsHome(dir_.Path()); }
  unsigned Mode(const std::string& path) {
    struct stat st;
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
  }
  fixtures::TempDir dir_;
  settings::IniFile ini_{dir_ / "config/Skelmer.ini"};
};

TEST_F(PasswordTest, RoundTripStoresOnlyTheProtectedForm) {
  settings::WritePassword(ini_, "s3cret pass");
  const std::string stored = ini_.ReadString("Main", "Password", "");
  EXPECT_TRUE(stored.starts_with("enc1:")) << stored;
  EXPECT_EQ(dir_.Read("config/Skelmer.ini").find("s3cret"), std::string::npos);
  EXPECT_EQ(settings::ReadPassword(ini_), "s3cret pass");

  EXPECT_EQ(settings::SecretKeyPath(), dir_ / "data/skelmer/secret.key");
  EXPECT_EQ(fs::file_size(settings::SecretKeyPath()), 32u);
  EXPECT_EQ(Mode(settings::SecretKeyPath()), 0600u);
  EXPECT_EQ(Mode(dir_ / "data/skelmer"), 0700u);

  // The key is reused, and each save draws a fresh nonce.
  settings::WritePassword(ini_, "s3cret pass");
  EXPECT_NE(ini_.ReadString("Main", "Password", ""), stored);
  EXPECT_EQ(settings::UnprotectPassword(stored), "s3cret pass");
}

TEST_F(PasswordTest, PlainValueIsThePasswordAndIsProtectedOnTheNextSave) {
  fs::create_directories(dir_.Path() / "config");
  dir_.Write("config/Skelmer.ini", "[Main]\nPassword=hunter2\n");
  const std::string plain = settings::ReadPassword(ini_);
  EXPECT_EQ(plain, "hunter2");
  settings::WritePassword(ini_, plain);
  EXPECT_EQ(dir_.Read("config/Skelmer.ini").find("hunter2"), std::string::npos);
  EXPECT_EQ(settings::ReadPassword(ini_), "hunter2");
}

TEST_F(PasswordTest, EmptyPasswordIsTheEmptyValueAndNeedsNoKey) {
  settings::WritePassword(ini_, "");
  EXPECT_EQ(dir_.Read("config/Skelmer.ini"), "[Main]\nPassword=\n");
  EXPECT_EQ(settings::ReadPassword(ini_), "");
  EXPECT_FALSE(fs::exists(settings::SecretKeyPath()));
}

TEST_F(PasswordTest, DamagedValuesFailClosed) {
  const std::string good = settings::ProtectPassword("pw");
  std::string flipped = good;
  flipped[10] = flipped[10] == 'A' ? 'B' : 'A';
  const std::string short_box = "enc1:" + std::string(40, 'A');  // 30 bytes, less than a box
  for (const std::string& bad : {flipped, good.substr(0, good.size() - 4), std::string("enc1:"),
                                 std::string("enc1:!!!!"), good + "AAAA", good + " ", short_box}) {
    EXPECT_THROW(settings::UnprotectPassword(bad), settings::EPasswordUnreadable) << bad;
  }
  EXPECT_EQ(settings::UnprotectPassword("ENC1:x"), "ENC1:x");  // not the mark: plain
}

TEST_F(PasswordTest, MissingOrOtherKeyFailsClosed) {
  settings::WritePassword(ini_, "pw");
  const std::string key = settings::SecretKeyPath();
  const std::string original = dir_.Read("data/skelmer/secret.key");

  fs::remove(key);
  EXPECT_THROW(settings::ReadPassword(ini_), settings::EPasswordUnreadable);

  dir_.Write("data/skelmer/secret.key", std::string(32, 'k'));
  EXPECT_THROW(settings::ReadPassword(ini_), settings::EPasswordUnreadable);

  dir_.Write("data/skelmer/secret.key", original.substr(0, 31));
  EXPECT_THROW(settings::ReadPassword(ini_), settings::EPasswordUnreadable);
  // A broken key file is reported, never replaced.
  EXPECT_THROW(settings::ProtectPassword("new"), core::Error);
  EXPECT_EQ(dir_.Read("data/skelmer/secret.key"), original.substr(0, 31));

  dir_.Write("data/skelmer/secret.key", original);
  EXPECT_EQ(settings::ReadPassword(ini_), "pw");
}

TEST_F(PasswordTest, KeyPathFollowsTheEnvironment) {
  setenv("XDG_DATA_HOME", "relative", 1);
  EXPECT_EQ(settings::SecretKeyPath(), dir_ / ".local/share/skelmer/secret.key");
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(settings::SecretKeyPath(), dir_ / ".local/share/skelmer/secret.key");
}

}  // namespace
