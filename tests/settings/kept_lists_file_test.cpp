#include "settings/kept_lists_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "tests/fixtures/home.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/settings/kept_lists_print.h"

namespace {

namespace fs = std::filesystem;

class KeptListsFileTest : public ::testing::Test {
 protected:
  void SetUp() override { fixtures::UseAsHome(dir_.Path()); }
  static unsigned Mode(const fs::path& path) {
    struct stat st;
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
  }
  // The names in the data folder other than the key and the lock.
  std::vector<std::string> OtherFiles() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(data_)) {
      const std::string name = e.path().filename();
      if (name != "secret.key" && name != "lists.lock") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // One way to spoil a written file or its key, and words the problem text must hold.
  struct Damage {
    const char* name;
    std::function<void()> damage;
    const char* reason;
  };
  fixtures::TempDir dir_;
  const fs::path data_ = dir_.Path() / "data/skelmer";
  const settings::KeptLists lists_{{"http://u:pw@h/a", "ftp://h/b"}, {"http://h/c"}, {"x y"}};
};

TEST_F(KeptListsFileTest, WrittenListsReadBackFromAPrivateFileReplacedWhole) {
  EXPECT_EQ(settings::KeptListsPath(), (data_ / "lists.bin").string());
  settings::WriteKeptLists(lists_);
  EXPECT_EQ(Mode(data_ / "lists.bin"), 0600u);
  EXPECT_EQ(Mode(data_), 0700u);
  EXPECT_EQ(Mode(data_ / "secret.key"), 0600u);  // made as the password's save makes it
  struct stat before;
  ASSERT_EQ(stat((data_ / "lists.bin").c_str(), &before), 0);
  settings::WriteKeptLists(lists_);
  struct stat after;
  ASSERT_EQ(stat((data_ / "lists.bin").c_str(), &after), 0);
  EXPECT_NE(before.st_ino, after.st_ino) << "written into, not replaced";
  EXPECT_EQ(OtherFiles(), std::vector<std::string>{"lists.bin"});

  const settings::KeptListsRead read = settings::ReadKeptLists();
  EXPECT_EQ(read.problem, "");
  EXPECT_EQ(read.lists, lists_);
}

TEST_F(KeptListsFileTest, NoFileReadsAsEmptyListsAndMakesNothing) {
  const settings::KeptListsRead read = settings::ReadKeptLists();
  EXPECT_EQ(read.problem, "");
  EXPECT_EQ(read.lists, settings::KeptLists{});
  EXPECT_FALSE(fs::exists(data_));
}

TEST_F(KeptListsFileTest, AnUnreadableFileIsMovedAsideAndNamedWithItsNewName) {
  const Damage cases[] = {
      {"garbage", [&] { dir_.Write("data/skelmer/lists.bin", "garbage"); },
       "it is not a file of kept lists"},
      {"another key",
       [&] {
         fs::remove(data_ / "secret.key");
         settings::SecretKey key;
         settings::LoadOrMakeSecretKey(key);
       },
       "the password key does not open it"},
      {"no key", [&] { fs::remove(data_ / "secret.key"); }, "is missing"},
      {"a symbolic link",
       [&] {
         fs::rename(data_ / "lists.bin", data_ / "real");
         fs::create_symlink("real", data_ / "lists.bin");
       },
       "Too many levels of symbolic links"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data_);
    settings::WriteKeptLists(lists_);
    c.damage();
    const settings::KeptListsRead read = settings::ReadKeptLists();
    EXPECT_TRUE(read.keep);
    EXPECT_EQ(read.lists, settings::KeptLists{});
    const std::vector<std::string> files = OtherFiles();
    ASSERT_FALSE(fs::exists(data_ / "lists.bin"));
    std::string aside;
    for (const std::string& f : files)
      if (f.starts_with("lists.bin.damaged-")) aside = (data_ / f).string();
    ASSERT_NE(aside, "") << "nothing moved aside";
    EXPECT_NE(read.problem.find(settings::KeptListsPath()), std::string::npos) << read.problem;
    EXPECT_NE(read.problem.find(aside), std::string::npos) << read.problem;
    EXPECT_NE(read.problem.find(c.reason), std::string::npos) << read.problem;
  }
}

TEST_F(KeptListsFileTest, AKeyThatCannotBeUsedNowLeavesTheFileAndKeepsNothing) {
  const Damage cases[] = {
      {"a folder others may read",
       [&] {
         fs::permissions(data_, fs::perms::group_read | fs::perms::others_read,
                         fs::perm_options::add);
       },
       "has mode 0744"},
      {"no key file",
       [&] {
         fs::remove(data_ / "secret.key");
         fs::create_directory(data_ / "secret.key");
       },
       "cannot be used"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data_);
    settings::WriteKeptLists(lists_);
    const std::string bytes = dir_.Read("data/skelmer/lists.bin");
    c.damage();
    const settings::KeptListsRead read = settings::ReadKeptLists();
    EXPECT_FALSE(read.keep);
    EXPECT_EQ(read.lists, settings::KeptLists{});
    EXPECT_EQ(dir_.Read("data/skelmer/lists.bin"), bytes);
    EXPECT_NE(read.problem.find(settings::KeptListsPath()), std::string::npos) << read.problem;
    EXPECT_NE(read.problem.find(c.reason), std::string::npos) << read.problem;
  }
}

TEST_F(KeptListsFileTest, ASecondDamagedFileInOneSecondGetsANameOfItsOwn) {
  fs::create_directories(data_);
  fs::permissions(data_, fs::perms::owner_all);
  for (int i = 0; i < 2; ++i) {
    dir_.Write("data/skelmer/lists.bin", "garbage " + std::to_string(i));
    EXPECT_NE(settings::ReadKeptLists().problem, "");
  }
  std::vector<std::string> files = OtherFiles();
  ASSERT_EQ(files.size(), 2u);
  // Either both landed in one second, or in two: nothing was overwritten.
  std::string contents;
  for (const std::string& f : files) contents += dir_.Read("data/skelmer/" + f) + ";";
  EXPECT_NE(contents.find("garbage 0;"), std::string::npos);
  EXPECT_NE(contents.find("garbage 1;"), std::string::npos);
}

TEST_F(KeptListsFileTest, TemporariesOfAKilledWriteAreRemovedAtTheNextRead) {
  settings::WriteKeptLists(lists_);
  dir_.Write("data/skelmer/.lists.bin.AbC123", "half");
  dir_.Write("data/skelmer/.lists.binary", "other");
  EXPECT_EQ(settings::ReadKeptLists().lists, lists_);
  EXPECT_EQ(OtherFiles(), (std::vector<std::string>{".lists.binary", "lists.bin"}));
}

}  // namespace
