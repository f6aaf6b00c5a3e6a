// The file a download writes: what each end of a transfer leaves under the name, for each kind
// of thing that was there before, and the folder's own troubles as shortages.
#include "fetch/local_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/errors.h"
#include "fetch/download_folder.h"
#include "tests/fixtures/temp_dir.h"

namespace {

namespace fs = std::filesystem;

enum class End { kCommit, kFail, kRemove };

// The names in `dir`, sorted.
std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(LocalFile, EachEndLeavesTheNameAsItShould) {
  const struct {
    const char* name;
    const char* before;  // nullptr: no file of that name
    End end;
    const char* after;  // nullptr: none
  } rows[] = {
      {"success replaces", "old", End::kCommit, "new"},
      {"success makes", nullptr, End::kCommit, "new"},
      {"failure keeps the old file", "old", End::kFail, "old"},
      {"failure keeps what came where nothing was", nullptr, End::kFail, "new"},
      {"a shortage keeps the old file", "old", End::kRemove, "old"},
      {"a shortage leaves nothing", nullptr, End::kRemove, nullptr},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    fixtures::TempDir dir;
    if (r.before) dir.Write("f", r.before);
    if (r.before) fs::create_hard_link(dir / "f", dir / "other-name");
    {
      fetch::LocalFile file;
      ASSERT_TRUE(file.Create(dir.Path(), "f"));
      file.Write("new", 3);
      EXPECT_EQ(dir.Read("f"), r.before ? r.before : "");  // nothing changes meanwhile
      if (r.end == End::kCommit) {
        EXPECT_TRUE(file.Commit());
      }
      if (r.end == End::kFail) file.Fail();
      if (r.end == End::kRemove) file.Remove();
    }
    EXPECT_EQ(dir.Exists("f"), r.after != nullptr);
    if (r.after) {
      EXPECT_EQ(dir.Read("f"), r.after);
    }
    // Another name of the old file keeps the old content, and no temporary stays.
    if (r.before) {
      EXPECT_EQ(dir.Read("other-name"), r.before);
    }
    for (const std::string& name : Names(dir.Path())) EXPECT_FALSE(fetch::IsPartFileName(name));
  }
}

TEST(LocalFile, TheTemporaryIsHiddenNewAndOfTheUmasksMode) {
  fixtures::TempDir dir;
  const mode_t old_mask = ::umask(027);
  fetch::LocalFile file;
  ASSERT_TRUE(file.Create(dir.Path(), "f.bin"));
  ::umask(old_mask);
  const std::vector<std::string> names = Names(dir.Path());
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(names[0].starts_with(".f.bin.") && names[0].ends_with(".part")) << names[0];
  EXPECT_TRUE(fetch::IsPartFileName(names[0]));
  EXPECT_EQ(fs::status(dir / names[0]).permissions(), fs::perms(0640));
  file.Fail();
  EXPECT_EQ(fs::status(dir / "f.bin").permissions(), fs::perms(0640));
}

TEST(LocalFile, LinksFifosAndFoldersAtTheNameAreRefusedAndLeftAlone) {
  fixtures::TempDir dir;
  dir.Write("target", "secret");
  fs::create_symlink(dir / "target", dir / "link");
  fs::create_symlink(dir / "missing", dir / "dangling");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir / "folder");
  for (const char* name : {"link", "dangling", "fifo", "folder"}) {
    SCOPED_TRACE(name);
    fetch::LocalFile file;
    EXPECT_FALSE(file.Create(dir.Path(), name));
  }
  EXPECT_EQ(dir.Read("target"), "secret");
  EXPECT_FALSE(fs::exists(dir / "missing"));
  EXPECT_EQ(Names(dir.Path()),
            (std::vector<std::string>{"dangling", "fifo", "folder", "link", "target"}));
}

TEST(LocalFile, AFolderThatIsGoneIsAShortageAndANewOneAtThePathIsUsed) {
  fixtures::TempDir root;
  const fs::path folder = root.Path() / "dl";
  fetch::LocalFile file;
  EXPECT_THROW(file.Create(folder, "f"), core::ELocalShortage);
  fs::create_directory(folder);
  ASSERT_TRUE(file.Create(folder, "f"));
  file.Write("one", 3);
  // Removed under a running transfer: the end finds nothing to keep, and throws nothing.
  fs::remove_all(folder);
  file.Fail();
  // A transfer that succeeds after its folder went: held, not failed.
  fs::create_directory(folder);
  ASSERT_TRUE(file.Create(folder, "f"));
  file.Write("one", 3);
  fs::remove_all(folder);
  EXPECT_THROW(file.Commit(), core::ELocalShortage);
  fs::create_directory(folder);
  ASSERT_TRUE(file.Create(folder, "f"));
  file.Write("two", 3);
  EXPECT_TRUE(file.Commit());
  EXPECT_EQ(fixtures::TempDir::ReadFile(folder / "f"), "two");
}

TEST(DownloadFolder, PartNamesAndLeftoversOfAnEarlierRun) {
  EXPECT_EQ(fetch::PartFileName("a.iso", "Ab3xYz"), ".a.iso.Ab3xYz.part");
  const std::string long_name = std::string(250, 'n') + "\xC3\xA9";  // cut before the é
  const std::string cut = fetch::PartFileName(long_name, "Ab3xYz");
  EXPECT_LE(cut.size(), 255u);
  EXPECT_EQ(cut, "." + std::string(242, 'n') + ".Ab3xYz.part");
  EXPECT_TRUE(fetch::IsPartFileName(cut));
  for (const char* name : {".part", "..part", ".a.part", ".a.Ab3xY.part", ".a.Ab3x-z.part",
                           "a.Ab3xYz.part", ".a.Ab3xYz.parts"})
    EXPECT_FALSE(fetch::IsPartFileName(name)) << name;

  fixtures::TempDir dir;
  dir.Write(".a.iso.Ab3xYz.part", "left");
  dir.Write(".keep.part", "mine");
  dir.Write("a.iso", "done");
  fs::create_symlink("/etc/passwd", dir / ".l.bin.ZZZZZZ.part");
  fs::create_directory(dir / ".d.bin.YYYYYY.part");
  fetch::RemoveLeftoverParts(dir.Path());
  EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{".d.bin.YYYYYY.part", ".keep.part",
                                                         ".l.bin.ZZZZZZ.part", "a.iso"}));
}

}  // namespace
