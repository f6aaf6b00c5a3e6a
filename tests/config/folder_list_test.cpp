#include "config/folder_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <filesystem>

#include "core/errors.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/unprivileged.h"
#include "ui/error_box.h"

namespace config {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> PathEntries(const std::string& folder) {
  std::vector<std::string> entries = {"/"};
  fs::path so_far = "/";
  for (const auto& part : fs::path(folder).relative_path()) entries.push_back((so_far /= part));
  return entries;
}

TEST(FolderList, PathEntriesThenSortedSubfoldersOfTheOpenFolder) {
  fixtures::TempDir dir;
  std::string open = fs::canonical(dir.Path()).string() + "/a/b";
  for (const char* sub : {"z", "B", ".h", "m", "m/deeper"})
    fs::create_directories(open + "/" + sub);
  dir.Write("a/b/file", "not a folder");

  ui::ErrorBoxes boxes;
  FolderList list(boxes);
  int changes = 0;
  list.OnChange = [&] { ++changes; };
  list.SetValue(open);

  std::vector<std::string> expected = PathEntries(open);
  for (const char* sub : {".h", "B", "m", "z"}) expected.push_back(open + "/" + sub);
  EXPECT_EQ(list.EntryPaths(), expected);
  EXPECT_EQ(list.Value(), open);
  EXPECT_EQ(list.item(0)->text().toStdString(), "/");
  EXPECT_EQ(list.item(static_cast<int>(PathEntries(open).size()) - 1)->text().toStdString(), "b");
  EXPECT_EQ(list.currentItem()->text().toStdString(), "b");
  EXPECT_EQ(list.visualItemRect(list.item(0)).height(), kFolderEntryHeight);

  // The same folder by another spelling, or an empty text, changes nothing.
  list.SetValue(open + "/./");
  list.SetValue(open + "/m/..");
  list.SetValue("");
  EXPECT_EQ(changes, 1);
}

TEST(FolderList, RootShowsOnlyItselfAboveItsSubfolders) {
  ui::ErrorBoxes boxes;
  FolderList list(boxes);
  list.SetValue("/");
  EXPECT_EQ(list.Value(), "/");
  std::vector<std::string> paths = list.EntryPaths();
  ASSERT_GT(paths.size(), 1u);
  EXPECT_EQ(paths[0], "/");
  EXPECT_EQ(paths[1].rfind('/'), 0u) << paths[1];
  EXPECT_NE(std::find(paths.begin(), paths.end(), "/tmp"), paths.end());
}

TEST(FolderList, FolderThatCannotBeEnteredFailsAndLeavesTheList) {
  fixtures::TempDir dir;
  dir.Write("file", "x");
  ui::ErrorBoxes boxes;
  FolderList list(boxes);
  list.SetValue(dir.Path().string());
  std::vector<std::string> before = list.EntryPaths();

  struct Case {
    std::string path;
    std::string text;
  };
  for (const Case& c :
       {Case{dir / "missing", "File not found"}, Case{dir / "file", "Invalid filename"},
        Case{dir / "file/below", "Invalid filename"}}) {
    try {
      list.SetValue(c.path);
      ADD_FAILURE() << c.path << " opened";
    } catch (const core::EInOutError& e) {
      EXPECT_EQ(e.what(), c.text) << c.path;
    }
    EXPECT_EQ(list.EntryPaths(), before) << c.path;
    EXPECT_EQ(list.Value(), fs::canonical(dir.Path()).string());
  }
}

TEST(FolderList, TrySetValueAnswersWhatSetValueThrows) {
  fixtures::TempDir dir;
  dir.Write("file", "x");
  fs::create_directories(dir / "sub");
  ui::ErrorBoxes boxes;
  FolderList list(boxes);
  ASSERT_TRUE(list.TrySetValue(dir.Path().string()));
  const std::vector<std::string> before = list.EntryPaths();
  EXPECT_EQ(before.back(), fs::canonical(dir.Path()).string() + "/sub");

  for (const std::string& path : {dir / "missing", dir / "file", dir / "file/below"}) {
    const core::Answer<> opened = list.TrySetValue(path);
    EXPECT_FALSE(opened) << path;
    EXPECT_EQ(list.EntryPaths(), before) << path;
    EXPECT_EQ(list.Value(), dir.Path().string());
    try {
      list.SetValue(path);
      ADD_FAILURE() << path << " opened";
    } catch (const core::EInOutError& e) {
      EXPECT_EQ(opened.Why(), e.what()) << path;
      EXPECT_EQ(core::EInOutError(opened.Code()).ErrorCode(), e.ErrorCode()) << path;
    }
  }
  EXPECT_TRUE(list.TrySetValue("sub", dir.Path().string()));
  EXPECT_EQ(list.Value(), "sub");
  EXPECT_EQ(list.ResolvedValue(), fs::canonical(dir / "sub").string());
}

// As an account that file modes bind: a folder opens when it can be entered, whether or not
// it can be listed.
TEST(FolderList, FolderOpensWhenItCanBeEnteredAndListsWhatItMay) {
  fixtures::TempDir dir;
  const std::string top = fs::canonical(dir.Path()).string();
  ASSERT_TRUE(fixtures::GiveToUnprivileged(top));
  const struct {
    mode_t mode;
    const char* outcome;  // the error text, or the subfolders shown
  } cases[] = {
      {0755, "opened: sub"},
      {0300, "opened:"},  // entered, not listed
      {0333, "opened:"},
      {0644, "File access denied"},  // listed, not entered
      {0000, "File access denied"},
  };
  for (const auto& c : cases) {
    fixtures::ChildOutcome got = fixtures::RunUnprivileged([&] {
      const std::string folder = top + "/f";
      fs::create_directories(folder + "/sub");
      chmod(folder.c_str(), c.mode);
      ui::ErrorBoxes boxes;
      FolderList list(boxes);
      list.SetValue(top);
      std::string outcome = "opened:";
      try {
        list.SetValue(folder);
        for (const std::string& path : list.EntryPaths())
          if (path.starts_with(folder + "/")) outcome += " " + path.substr(folder.size() + 1);
        if (list.Value() != folder) outcome = "wrong value " + list.Value();
      } catch (const core::EInOutError& e) {
        outcome = e.what();
        if (list.Value() != top) outcome += ", and the list moved";
      }
      chmod(folder.c_str(), 0700);
      fs::remove_all(folder);
      return outcome;
    });
    if (!got.skipped.empty()) GTEST_SKIP() << got.skipped;
    EXPECT_EQ(got.output, c.outcome) << std::oct << c.mode;
  }
}

TEST(FolderList, NamesThatAreNotUtf8KeepTheirBytes) {
  fixtures::TempDir dir;
  const std::string top = fs::canonical(dir.Path()).string();
  const std::string latin1 = top + "/caf\xe9";
  fs::create_directories(latin1 + "/na\xefve");
  ui::ErrorBoxes boxes;
  FolderList list(boxes);
  list.SetValue(top);
  std::vector<std::string> paths = list.EntryPaths();
  ASSERT_EQ(paths.back(), latin1);

  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  list.setCurrentRow(list.count() - 1);
  QCoreApplication::sendEvent(&list, &enter);
  EXPECT_EQ(list.Value(), latin1);
  list.setCurrentRow(list.count() - 1);
  QCoreApplication::sendEvent(&list, &enter);
  EXPECT_EQ(list.Value(), latin1 + "/na\xefve");
  EXPECT_FALSE(list.currentItem()->text().isEmpty());
}

TEST(FolderList, ValueKeepsTheSpellingItWasGiven) {
  fixtures::TempDir dir;
  const std::string top = fs::canonical(dir.Path()).string();
  fs::create_directories(top + "/real/sub");
  fs::create_directory_symlink(top + "/real", top + "/link");
  const struct {
    std::string path;
    std::string base;
    std::string value;
    std::string first_subfolder;  // the entry that opens "sub", as the list spells it
  } cases[] = {
      {top + "/link", "", top + "/link", top + "/link/sub"},
      {top + "/./link/", "", top + "/./link/", top + "/link/sub"},
      {"link", top, "link", top + "/link/sub"},
      {"real/sub/..", top, "real/sub/..", top + "/real/sub"},
      {top + "/link/sub/..", "", top + "/link/sub/..", top + "/real/sub"},
  };
  for (const auto& c : cases) {
    ui::ErrorBoxes boxes;
    FolderList list(boxes);
    list.SetValue(c.path, c.base);
    EXPECT_EQ(list.Value(), c.value) << c.path;
    EXPECT_EQ(list.ResolvedValue(), top + "/real") << c.path;
    EXPECT_EQ(list.EntryPaths().back(), c.first_subfolder) << c.path;
    // The same folder by another spelling takes that spelling; the folder did not change.
    int changes = 0;
    list.OnChange = [&] { ++changes; };
    list.SetValue(top + "/link/.");
    EXPECT_EQ(list.Value(), top + "/link/.") << c.path;
    EXPECT_EQ(list.EntryPaths().back(), top + "/link/sub") << c.path;
    EXPECT_EQ(changes, 0) << c.path;
  }
}

TEST(FolderList, EnterOpensTheHighlightedEntry) {
  fixtures::TempDir dir;
  std::string top = fs::canonical(dir.Path()).string();
  fs::create_directories(top + "/sub");
  ui::ErrorBoxes boxes;
  FolderList list(boxes);
  list.SetValue(top);
  int sub_row = static_cast<int>(list.EntryPaths().size()) - 1;
  list.setCurrentRow(sub_row);
  EXPECT_EQ(list.Value(), top) << "highlighting alone opens nothing";

  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  QCoreApplication::sendEvent(&list, &enter);
  EXPECT_EQ(list.Value(), top + "/sub");
  EXPECT_TRUE(enter.isAccepted());

  // The parent's path entry leads back up.
  list.setCurrentRow(static_cast<int>(PathEntries(top).size()) - 1);
  QCoreApplication::sendEvent(&list, &enter);
  EXPECT_EQ(list.Value(), top);
}

TEST(FolderList, EntryThatCannotBeOpenedIsShownInTheListsErrorBoxes) {
  fixtures::TempDir dir;
  std::string top = fs::canonical(dir.Path()).string();
  fs::create_directories(top + "/gone");
  std::vector<std::string> shown;
  ui::ErrorBoxes boxes({.sink = [&](const std::string& text) { shown.push_back(text); }});
  FolderList list(boxes);
  list.SetValue(top);
  const std::vector<std::string> before = list.EntryPaths();
  list.setCurrentRow(static_cast<int>(before.size()) - 1);
  fs::remove(top + "/gone");

  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  QCoreApplication::sendEvent(&list, &enter);
  EXPECT_EQ(shown, std::vector<std::string>{"File not found."});
  EXPECT_EQ(list.Value(), top);
  EXPECT_EQ(list.EntryPaths(), before);
}

TEST(FolderList, DoubleClickOpensAndSingleClickOnlyHighlights) {
  fixtures::TempDir dir;
  std::string top = fs::canonical(dir.Path()).string();
  fs::create_directories(top + "/sub");
  ui::ErrorBoxes boxes;
  FolderList list(boxes);
  list.resize(145, 400);
  list.SetValue(top);
  QListWidgetItem* sub = list.item(list.count() - 1);
  QPointF at = list.visualItemRect(sub).center();
  auto send = [&](QEvent::Type type) {
    QMouseEvent e(type, at, list.viewport()->mapToGlobal(at), Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                  Qt::NoModifier);
    QCoreApplication::sendEvent(list.viewport(), &e);
  };
  send(QEvent::MouseButtonPress);
  send(QEvent::MouseButtonRelease);
  EXPECT_EQ(list.currentItem(), sub);
  EXPECT_EQ(list.Value(), top);
  send(QEvent::MouseButtonDblClick);
  send(QEvent::MouseButtonRelease);
  EXPECT_EQ(list.Value(), top + "/sub");
}

}  // namespace
}  // namespace config
