#include "settings/password.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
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
  fs::permissions(key, fs::perms::owner_read | fs::perms::owner_write);  // later writes keep it
  EXPECT_THROW(settings::ReadPassword(ini_), settings::EPasswordUnreadable);

  dir_.Write("data/skelmer/secret.key", original.substr(0, 31));
  EXPECT_THROW(settings::ReadPassword(ini_), settings::EPasswordUnreadable);
  // A broken key file is reported, never replaced.
  EXPECT_THROW(settings::ProtectPassword("new"), core::Error);
  EXPECT_EQ(dir_.Read("data/skelmer/secret.key"), original.substr(0, 31));

  dir_.Write("data/skelmer/secret.key", original);
  EXPECT_EQ(settings::ReadPassword(ini_), "pw");
}

TEST_F(PasswordTest, KeyOthersMayReadOrChangeIsNotUsed) {
  settings::WritePassword(ini_, "pw");
  const std::string key = settings::SecretKeyPath();
  const std::string folder = dir_ / "data/skelmer";
  const struct {
    mode_t folder_mode;
    mode_t key_mode;
    const char* refused;  // the path the message names, "" when the key is used
    const char* fix;
  } cases[] = {
      {0700, 0600, "", ""},          {0700, 0400, "", ""},          {0700, 0700, "", ""},
      {0701, 0610, "", ""},          {0700, 0666, "file", "600"},   {0700, 0640, "file", "600"},
      {0700, 0602, "file", "600"},   {0755, 0600, "folder", "700"}, {0770, 0600, "folder", "700"},
      {0702, 0600, "folder", "700"}, {0777, 0666, "folder", "700"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(chmod(folder.c_str(), c.folder_mode), 0);
    ASSERT_EQ(chmod(key.c_str(), c.key_mode), 0);
    char row[16];
    snprintf(row, sizeof row, "%04o/%04o", c.folder_mode, c.key_mode);
    if (!*c.refused) {
      EXPECT_EQ(settings::ReadPassword(ini_), "pw") << row;
      EXPECT_NO_THROW(settings::ProtectPassword("pw")) << row;
      continue;
    }
    const bool file = std::string(c.refused) == "file";
    const std::string path = file ? key : folder;
    char mode[8];
    snprintf(mode, sizeof mode, "%04o", file ? c.key_mode : c.folder_mode);
    const std::string want = std::string("The password key ") + c.refused + " " + path +
                             " has mode " + mode + ", so others may read or change it; chmod " +
                             c.fix + " " + path + " mends it";
    // Neither the start's read nor a save uses it, and the modes stay as they were.
    for (int save = 0; save < 2; ++save) {
      try {
        save ? (void)settings::ProtectPassword("pw") : (void)settings::ReadPassword(ini_);
        ADD_FAILURE() << row << " used";
      } catch (const settings::EPasswordUnreadable& e) {
        EXPECT_FALSE(save) << row;
        EXPECT_EQ(e.what(), want) << row;
      } catch (const core::Error& e) {
        EXPECT_TRUE(save) << row;
        EXPECT_EQ(e.what(), want) << row;
      }
    }
    EXPECT_EQ(Mode(key), c.key_mode) << row;
  }
}

// Another user may replace a key or folder of theirs whatever its mode: not used either.
TEST_F(PasswordTest, KeyOrFolderOfAnotherUserIsNotUsed) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  settings::WritePassword(ini_, "pw");
  const std::string key = settings::SecretKeyPath();
  const std::string folder = dir_ / "data/skelmer";
  for (const std::string& path : {key, folder}) {
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    const std::string want = std::string("The password key ") + (path == key ? "file" : "folder") +
                             " " + path + " belongs to user 65534, not to this user (0)";
    try {
      (void)settings::ReadPassword(ini_);
      ADD_FAILURE() << path << " used";
    } catch (const settings::EPasswordUnreadable& e) {
      EXPECT_EQ(std::string(e.what()).substr(0, want.size()), want);
    }
    ASSERT_EQ(chown(path.c_str(), 0, 0), 0);
  }
  EXPECT_EQ(settings::ReadPassword(ini_), "pw");
}

TEST_F(PasswordTest, OpenStoredPasswordGivesThePlainPasswordOrTheReasonWithNothingOfIt) {
  const std::string good = settings::ProtectPassword("pw");
  const std::string key = settings::SecretKeyPath();
  const std::string original = dir_.Read("data/skelmer/secret.key");
  const std::string unreadable =
      "The stored server password cannot be read; set it again and restart.";
  const std::string exposed = "The password key file " + key +
                              " has mode 0644, so others may read or change it; chmod 600 " + key +
                              " mends it";
  const struct {
    const char* name;
    std::string stored;
    mode_t key_mode;  // 0: no key file
    const char* plain;
    std::string reason;
  } cases[] = {
      {"a plain value", "hunter2", 0, "hunter2", ""},
      {"a protected value", good, 0600, "pw", ""},
      {"a damaged value", good.substr(0, good.size() - 4), 0600, "", unreadable},
      {"no key", good, 0, "", unreadable},
      {"another key", good, 0600, "", unreadable},
      {"an exposed key", good, 0644, "", exposed},
  };
  for (const auto& c : cases) {
    fs::remove(key);
    if (c.key_mode != 0) {
      const bool other = std::string(c.name) == "another key";
      dir_.Write("data/skelmer/secret.key", other ? std::string(32, 'k') : original);
      ASSERT_EQ(chmod(key.c_str(), c.key_mode), 0) << c.name;
    }
    std::string plain = "left from before";
    EXPECT_EQ(settings::OpenStoredPassword(c.stored, plain), c.reason) << c.name;
    EXPECT_EQ(plain, c.plain) << c.name;
  }
}

TEST_F(PasswordTest, LongestPasswordThatFitsAndOneByteMore) {
  const std::string longest(settings::kMaxPasswordBytes, '\xe9');
  settings::WritePassword(ini_, longest);
  EXPECT_EQ(settings::ReadPassword(ini_), longest);
  const std::string before = dir_.Read("config/Skelmer.ini");
  for (size_t size : {settings::kMaxPasswordBytes + 1, size_t{5000}}) {
    try {
      settings::WritePassword(ini_, std::string(size, 'a'));
      ADD_FAILURE() << size << " bytes written";
    } catch (const core::Error& e) {
      EXPECT_EQ(e.what(), "The server password is too long (at most " +
                              std::to_string(settings::kMaxPasswordBytes) + " bytes).");
    }
  }
  EXPECT_EQ(dir_.Read("config/Skelmer.ini"), before);
}

TEST_F(PasswordTest, KeyPathFollowsTheEnvironment) {
  setenv("XDG_DATA_HOME", "relative", 1);
  EXPECT_EQ(settings::SecretKeyPath(), dir_ / ".local/share/skelmer/secret.key");
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(settings::SecretKeyPath(), dir_ / ".local/share/skelmer/secret.key");
}

}  // namespace
