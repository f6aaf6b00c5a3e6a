#include "config/drive_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

namespace config {
namespace {

namespace fs = std::filesystem;

TEST(DriveList, MountOfIsTheLongestWholeComponentMatch) {
  std::vector<Mount> mounts = {{"/", ""}, {"/mnt", ""}, {"/mnt/data", ""}, {"/media/usb", ""}};
  struct Case {
    const char* path;
    const char* mount;
  } cases[] = {{"/", "/"},
               {"/home/x", "/"},
               {"/mnt", "/mnt"},
               {"/mnt/dat", "/mnt"},
               {"/mnt/data", "/mnt/data"},
               {"/mnt/data/x/y", "/mnt/data"},
               {"/mnt/database", "/mnt"},
               {"/media/usbstick", "/"}};
  for (const Case& c : cases) EXPECT_EQ(MountOf(mounts, c.path), c.mount) << c.path;
}

TEST(DriveList, SystemMountsStartWithTheRootAndHoldOnlyFolders) {
  std::vector<Mount> mounts = SystemMounts();
  ASSERT_FALSE(mounts.empty());
  EXPECT_EQ(mounts[0].path, "/");
  for (size_t i = 1; i < mounts.size(); ++i) {
    EXPECT_LT(mounts[i - 1].path, mounts[i].path);
    EXPECT_TRUE(fs::is_directory(mounts[i].path)) << mounts[i].path;
  }
}

TEST(DriveList, ListsItsSourceRootFirstEachPathOnceAndPicksWithoutAChangeEvent) {
  int calls = 0;
  DriveList list([&] {
    ++calls;
    return std::vector<Mount>{
        {"/mnt/b", ""}, {"/mnt/a", "usb"}, {"/", ""}, {"/mnt/a", "usb"}, {"/home", "data"}};
  });
  EXPECT_EQ(calls, 1);
  struct Entry {
    const char* path;
    const char* text;
  } expected[] = {
      {"/", "/"}, {"/home", "/home  [data]"}, {"/mnt/a", "/mnt/a  [usb]"}, {"/mnt/b", "/mnt/b"}};
  ASSERT_EQ(list.count(), static_cast<int>(std::size(expected)));
  for (int i = 0; i < list.count(); ++i) {
    EXPECT_EQ(list.Mounts()[i].path, expected[i].path) << i;
    EXPECT_EQ(list.itemText(i).toStdString(), expected[i].text) << i;
  }
  EXPECT_EQ(list.DriveOf("/mnt/a/x"), "/mnt/a");

  int changes = 0;
  QObject::connect(&list, &QComboBox::currentIndexChanged, [&] { ++changes; });
  list.SelectDrive("/mnt/b");
  EXPECT_EQ(list.Drive(), "/mnt/b");
  list.SelectDrive("/not-listed");
  EXPECT_EQ(list.Drive(), "/mnt/b");
  EXPECT_EQ(changes, 0);
}

}  // namespace
}  // namespace config
