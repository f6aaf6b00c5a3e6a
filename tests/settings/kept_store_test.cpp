#include "settings/kept_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "settings/kept_lists_file.h"
#include "settings/kept_store_open.h"
#include "tests/fixtures/home.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/settings/kept_lists_print.h"
#include "tests/settings/kept_store_lists.h"

namespace {

namespace fs = std::filesystem;
using settings::KeptEdit;
using settings::KeptLists;
using Model = std::vector<std::string>[settings::kKeptListCount];

class KeptStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { fixtures::UseAsHome(dir_.Path()); }

  // Opens the store, gathering what it loads.
  settings::KeptStoreOpened Open(KeptLists& loaded) {
    loaded = {};
    return settings::OpenKeptStore(
        [&](int list, std::vector<std::string>&& entries) {
          auto& into = list == 0 ? loaded.current : list == 1 ? loaded.done : loaded.errors;
          into.insert(into.end(), entries.begin(), entries.end());
        },
        [&] { loaded = {}; });
  }
  std::unique_ptr<settings::KeptStore> OpenEmpty() {
    KeptLists loaded;
    settings::KeptStoreOpened opened = Open(loaded);
    EXPECT_EQ(opened.refusal, "");
    EXPECT_EQ(loaded, KeptLists{});
    return std::move(opened.store);
  }
  static unsigned Mode(const fs::path& path) {
    struct stat st;
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
  }
  // The names in the data folder that start with `prefix`.
  std::vector<std::string> Named(const std::string& prefix) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(data_))
      if (e.path().filename().string().starts_with(prefix)) names.push_back(e.path().filename());
    return names;
  }

  fixtures::TempDir dir_;
  const fs::path data_ = dir_.Path() / "data/skelmer";
};

void Apply(Model& model, const KeptEdit& edit) {
  auto& list = model[edit.list];
  const size_t first = std::min(edit.first, list.size());
  const size_t removed = std::min(edit.removed, list.size() - first);
  list.erase(list.begin() + first, list.begin() + first + removed);
  list.insert(list.begin() + first, edit.added.begin(), edit.added.end());
}

KeptLists AsLists(const Model& model) {
  return {model[0], model[1], model[2]};
}

TEST_F(KeptStoreTest, EditsAndArrivalsKeepTheirOrderAcrossAReopen) {
  auto store = OpenEmpty();
  ASSERT_TRUE(store);
  Model model;
  std::mt19937 random(7);
  std::string why;
  int n = 0;
  auto text = [&] { return "http://h/" + std::to_string(n++) + "\x01\xff"; };
  for (int round = 0; round < 300; ++round) {
    std::vector<KeptEdit> edits;
    const int list = static_cast<int>(random() % 3);
    const size_t size = model[list].size();
    switch (round % 5) {
      case 0:  // the same gap again and again: the list is numbered anew now and then
        edits.push_back({1, std::min<size_t>(1, model[1].size()), 0, {text()}});
        break;
      case 1:  // a completion: the head of one list to the end of another
        if (!model[0].empty())
          edits = {{0, 0, 1, {}},
                   {1 + static_cast<int>(random() % 2), model[1].size(), 0, {text()}}};
        break;
      case 2:  // an operator's edit of a few lines anywhere, beyond the end cut to it
        edits.push_back({list, size ? random() % (size + 2) : 0, random() % 3, {text(), text()}});
        break;
      default:
        break;
    }
    const std::vector<std::string> arrivals = {text(), text(), text()};
    ASSERT_TRUE(store->Commit(edits, arrivals, why)) << why;
    for (const KeptEdit& edit : edits) Apply(model, edit);
    model[0].insert(model[0].end(), arrivals.begin(), arrivals.end());
  }
  for (int list = 0; list < 3; ++list) EXPECT_EQ(store->Count(list), model[list].size());
  EXPECT_EQ(settings::StoreLists(), AsLists(model));  // read beside the open store
  store.reset();
  KeptLists loaded;
  ASSERT_TRUE(Open(loaded).store);
  EXPECT_EQ(loaded, AsLists(model));
}

TEST_F(KeptStoreTest, AFailedCommitChangesNothingAndTheNextOneWorks) {
  auto store = OpenEmpty();
  std::string why;
  ASSERT_TRUE(store->Commit({}, {"a", "b", "c"}, why)) << why;
  // Another writer holds the database: the commit cannot be made.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(settings::KeptStorePath().c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_busy_timeout(store->Db(), 20);
  for (const std::vector<KeptEdit>& edits :
       {std::vector<KeptEdit>{}, std::vector<KeptEdit>{{0, 0, 2, {"x"}}, {2, 0, 0, {"e"}}}}) {
    EXPECT_FALSE(store->Commit(edits, {"d"}, why));
    EXPECT_NE(why.find("locked"), std::string::npos) << why;
    EXPECT_EQ(store->Count(0), 3u);
  }
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  ASSERT_TRUE(store->Commit({{0, 1, 1, {"B"}}}, {"d"}, why)) << why;
  EXPECT_EQ(settings::StoreLists(), (KeptLists{{"a", "B", "c", "d"}, {}, {}}));
}

TEST_F(KeptStoreTest, TheFilesArePrivateAndOneProgramHoldsTheLock) {
  settings::KeptListsLock first;
  ASSERT_EQ(first.Lock(), "");
  settings::KeptListsLock second;
  const std::string busy = second.Lock();
  EXPECT_NE(busy.find("holds the lock " + settings::KeptStoreLockPath()), std::string::npos)
      << busy;
  auto store = OpenEmpty();
  std::string why;
  ASSERT_TRUE(store->Commit({}, {"http://u:secret@h/a"}, why)) << why;
  EXPECT_EQ(settings::KeptStorePath(), (data_ / "lists.db").string());
  for (const char* name : {"lists.db", "lists.db-wal", "lists.db-shm", "lists.lock"})
    EXPECT_EQ(Mode(data_ / name), 0600u) << name;
  EXPECT_EQ(Mode(data_), 0700u);
  // Sealed: the password of the URL is in no file of the folder.
  for (const char* name : {"lists.db", "lists.db-wal"}) {
    std::ifstream in(data_ / name, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find("secret"), std::string::npos) << name;
  }
}

TEST_F(KeptStoreTest, ADamagedStoreIsMovedAsideWholeAndTheListsStartEmpty) {
  const struct {
    const char* name;
    std::function<void(const fs::path& db)> damage;
  } cases[] = {
      {"not a database", [](const fs::path& db) { std::ofstream(db) << std::string(5000, 'x'); }},
      {"a link",
       [&](const fs::path& db) {
         std::ofstream(dir_.Path() / "elsewhere") << "theirs";
         fs::create_symlink(dir_.Path() / "elsewhere", db);
       }},
      {"sealed with another key",
       [&](const fs::path&) {
         std::ofstream(data_ / "secret.key", std::ios::trunc) << std::string(32, 'k');
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data_);
    {
      auto store = OpenEmpty();
      std::string why;
      ASSERT_TRUE(store->Commit({}, {"http://h/a"}, why));
    }
    if (std::string(c.name) != "sealed with another key") fs::remove(data_ / "lists.db");
    c.damage(data_ / "lists.db");
    KeptLists loaded;
    settings::KeptStoreOpened opened = Open(loaded);
    ASSERT_TRUE(opened.store) << opened.refusal;
    ASSERT_EQ(opened.problems.size(), 1u);
    EXPECT_NE(opened.problems[0].find("moved to " + settings::KeptStorePath() + ".damaged-"),
              std::string::npos)
        << opened.problems[0];
    EXPECT_EQ(loaded, KeptLists{});
    EXPECT_EQ(Named("lists.db.damaged-").size(), 1u);
  }
  EXPECT_EQ(dir_.Read("elsewhere"), "theirs");
}

TEST_F(KeptStoreTest, TheOldFileIsImportedOnceAndMovedAside) {
  const KeptLists old{{"http://u:pw@h/a", "ftp://h/b"}, {"http://h/c"}, {"x y"}};
  settings::WriteKeptLists(old);
  KeptLists loaded;
  {
    settings::KeptStoreOpened opened = Open(loaded);
    ASSERT_TRUE(opened.store);
    EXPECT_EQ(loaded, old);
    ASSERT_EQ(opened.problems.size(), 1u);
    EXPECT_NE(opened.problems[0].find("imported"), std::string::npos) << opened.problems[0];
  }
  EXPECT_FALSE(fs::exists(data_ / "lists.bin"));
  const std::vector<std::string> imported = Named("lists.bin.imported-");
  ASSERT_EQ(imported.size(), 1u);
  // Back under its name, as a crash between the commit and the move leaves it: not twice.
  fs::rename(data_ / imported[0], data_ / "lists.bin");
  {
    settings::KeptStoreOpened opened = Open(loaded);
    ASSERT_TRUE(opened.store);
    EXPECT_EQ(loaded, old);
  }
  EXPECT_FALSE(fs::exists(data_ / "lists.bin"));
  settings::KeptStoreOpened opened = Open(loaded);
  EXPECT_EQ(loaded, old);
  EXPECT_TRUE(opened.problems.empty());
}

TEST_F(KeptStoreTest, AStoreThatCannotBeUsedStaysAsItIsAndIsRefused) {
  { OpenEmpty(); }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(settings::KeptStorePath().c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version=9", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  const auto size = fs::file_size(data_ / "lists.db");
  KeptLists loaded;
  settings::KeptStoreOpened opened = Open(loaded);
  EXPECT_FALSE(opened.store);
  EXPECT_NE(opened.refusal.find("format 9"), std::string::npos) << opened.refusal;
  EXPECT_NE(opened.refusal.find("accepts no URL"), std::string::npos) << opened.refusal;
  EXPECT_EQ(fs::file_size(data_ / "lists.db"), size);
  EXPECT_TRUE(Named("lists.db.damaged").empty());
  std::string problem;
  settings::StoreLists(&problem);
  EXPECT_NE(problem, "");
}

TEST_F(KeptStoreTest, NoStoreReadsAsNothingKept) {
  std::string problem = "unset";
  EXPECT_EQ(settings::StoreLists(&problem), KeptLists{});
  EXPECT_EQ(problem, "");
  EXPECT_FALSE(fs::exists(data_ / "lists.db"));
}

}  // namespace
