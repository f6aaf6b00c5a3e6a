#include "settings/kept_store_open.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "settings/file_util.h"
#include "settings/kept_lists_file.h"

namespace settings {
namespace {

constexpr int kFormat = 1;  // PRAGMA user_version of this layout

// What keeps a store from being used: damage moves it aside, anything else leaves it.
struct Trouble {
  std::string why;
  bool damaged = false;
  explicit operator bool() const { return !why.empty(); }
};

Trouble Damage(std::string why) {
  return {std::move(why), true};
}

Trouble CannotOpen(std::string why) {
  return {std::move(why), false};
}

std::string Stamp() {
  const time_t now = time(nullptr);
  struct tm utc;
  gmtime_r(&now, &utc);
  char text[32];
  strftime(text, sizeof text, "%Y%m%d-%H%M%S", &utc);
  return text;
}

// A file beside the store may only be a regular file of this user; none is fine.
Trouble CheckFile(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0)
    return errno == ENOENT ? Trouble{} : CannotOpen(path + ": " + strerror(errno));
  if (!S_ISREG(st.st_mode)) return Damage(path + " is not a regular file");
  if (st.st_uid != geteuid()) return Damage(path + " belongs to another user");
  if ((st.st_mode & 077) != 0 && chmod(path.c_str(), 0600) != 0)
    return CannotOpen(path + ": " + strerror(errno));
  return {};
}

// Makes the empty store file, mode 0600, so that SQLite's -wal and -shm take that mode too.
Trouble MakeStoreFile(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0 && errno != EEXIST) return CannotOpen("Unable to write to " + path);
  if (fd >= 0) close(fd);
  return {};
}

// One pragma or statement of the set-up; SQLite's "not a database" and "malformed" are damage.
Trouble Run(sqlite3* db, const char* sql) {
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) return {};
  const std::string words = sqlite3_errmsg(db);
  return (rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT) ? Damage(words) : CannotOpen(words);
}

int64_t SingleNumber(sqlite3* db, const char* sql, int& rc) {
  sqlite3_stmt* stmt = nullptr;
  rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
  int64_t value = 0;
  if (rc == SQLITE_OK) {
    rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
      value = sqlite3_column_int64(stmt, 0);
      rc = SQLITE_OK;
    }
  }
  sqlite3_finalize(stmt);
  return value;
}

Trouble Classify(sqlite3* db, int rc) {
  const std::string words = sqlite3_errmsg(db);
  return (rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT) ? Damage(words) : CannotOpen(words);
}

// WAL, a synced commit, this layout; a new store gets its tables.
Trouble SetUp(sqlite3* db) {
  sqlite3_busy_timeout(db, 5000);
  if (Trouble t = Run(db, "PRAGMA journal_mode=WAL")) return t;
  if (sqlite3_db_readonly(db, "main") == 1) return CannotOpen("it cannot be written");
  if (Trouble t = Run(db, "PRAGMA synchronous=FULL")) return t;
  int rc = SQLITE_OK;
  const int64_t format = SingleNumber(db, "PRAGMA user_version", rc);
  if (rc != SQLITE_OK) return Classify(db, rc);
  if (format > kFormat)
    return CannotOpen("it is in format " + std::to_string(format) +
                      ", which this version does not read");
  if (format == 0) {
    if (Trouble t = Run(db,
                        "BEGIN IMMEDIATE;"
                        "CREATE TABLE IF NOT EXISTS entry(list INTEGER NOT NULL, pos INTEGER NOT "
                        "NULL, sealed BLOB NOT NULL, PRIMARY KEY(list, pos)) WITHOUT ROWID;"
                        "CREATE TABLE IF NOT EXISTS meta(name TEXT PRIMARY KEY, value TEXT);"
                        "PRAGMA user_version=1;"
                        "COMMIT"))
      return t;
  }
  const int64_t tables =
      SingleNumber(db, "SELECT count(*) FROM sqlite_schema WHERE name IN ('entry', 'meta')", rc);
  if (rc != SQLITE_OK) return Classify(db, rc);
  if (tables != 2) return Damage("it is not a store of kept lists");
  return {};
}

// The database at `path`, set up; null with the trouble when it cannot be.
sqlite3* OpenDatabase(const std::string& path, Trouble& trouble) {
  for (const char* suffix : {"", "-wal", "-shm"})
    if ((trouble = CheckFile(path + suffix))) return nullptr;
  if ((trouble = MakeStoreFile(path))) return nullptr;
  sqlite3* db = nullptr;
  const int rc =
      sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
  trouble = rc == SQLITE_OK ? SetUp(db) : Classify(db, rc);
  if (!trouble) return db;
  sqlite3_close_v2(db);
  return nullptr;
}

// Moves the store and its companions to names of their own; the error's text, empty once done.
std::string MoveAside(const std::string& path, std::string& aside) {
  const std::string base = path + ".damaged-" + Stamp();
  aside = base;
  for (int n = 1; n <= 100; ++n) {
    if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) break;
    if (errno != EEXIST && errno != ENOENT) return strerror(errno);
    if (errno == ENOENT) break;
    aside = base + "-" + std::to_string(n);
  }
  // A log left beside a new store would be played into it: it goes too, or nothing opens.
  for (const char* suffix : {"-wal", "-shm"}) {
    const std::string from = path + suffix;
    if (rename(from.c_str(), (aside + suffix).c_str()) != 0 && errno != ENOENT &&
        unlink(from.c_str()) != 0 && errno != ENOENT)
      return from + ": " + strerror(errno);
  }
  SyncFolder(ParentFolder(path));
  return "";
}

// The key the entries are sealed with; made when missing (a store that a lost key sealed is
// then damage). Empty once `key` holds it, else why it cannot be used now.
std::string KeyForStore(SecretKey& key) {
  if (const core::Answer<> sodium = TryInitSodium(); !sodium) return sodium.Why();
  const KeyAnswer read = TryLoadSecretKey(key);
  if (read.Code() != KeyState::kMissing) return read.Why();
  try {
    LoadOrMakeSecretKey(key);
    return "";
  } catch (const core::Error& e) {
    return e.what();
  }
}

// The old single file: imported once, in one transaction with a note of it, then moved aside
// (a crash in between finds the note and only moves the file).
void ImportOldFile(KeptStore& store, std::vector<std::string>& problems) {
  const std::string old_path = KeptListsPath();
  struct stat st;
  if (lstat(old_path.c_str(), &st) != 0) return;
  if (!store.ImportNoted()) {
    KeptListsRead read = ReadKeptLists();
    if (!read.problem.empty()) problems.push_back(read.problem);
    if (!read.keep || lstat(old_path.c_str(), &st) != 0) return;
    std::vector<KeptEdit> edits;
    int list = kKeptCurrent;
    for (auto* entries : {&read.lists.current, &read.lists.done, &read.lists.errors}) {
      edits.push_back({list, store.Count(list), 0, std::move(*entries)});
      ++list;
    }
    std::string why;
    if (!store.CommitImport(edits, why)) {
      problems.push_back("The kept lists of " + old_path + " cannot be imported into " +
                         store.Path() + " (" + why + "); the file stays for the next start");
      return;
    }
  }
  const std::string imported = old_path + ".imported-" + Stamp();
  if (renameat2(AT_FDCWD, old_path.c_str(), AT_FDCWD, imported.c_str(), RENAME_NOREPLACE) != 0)
    return problems.push_back("The kept lists of " + old_path + " are in " + store.Path() +
                              " now, but the file cannot be moved to " + imported + " (" +
                              strerror(errno) + ")");
  SyncFolder(ParentFolder(old_path));
  problems.push_back("The kept lists of " + old_path + " were imported into " + store.Path() +
                     "; the file was moved to " + imported);
}

std::string Untouched(const std::string& path, const std::string& why) {
  return "The kept lists in " + path + " cannot be used (" + why +
         "); they stay as they are, and this run keeps no lists and accepts no URL";
}

}  // namespace

std::string KeptStorePath() {
  return DataFolder() + "/lists.db";
}

std::string KeptStoreLockPath() {
  return DataFolder() + "/lists.lock";
}

std::string KeptListsLock::Lock() {
  const std::string dir = DataFolder();
  const std::string path = KeptStoreLockPath();
  if (!MakeFolders(dir, 0700)) return "Unable to write to " + dir;
  fd_.Reset(open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd_) return "Unable to write to " + path;
  if (flock(fd_.Get(), LOCK_EX | LOCK_NB) == 0) return "";
  fd_.Reset();
  return "Another Skelmer holds the lock " + path + " and keeps its lists in " + KeptStorePath() +
         ", so this one keeps none and accepts no URL";
}

KeptStoreOpened OpenKeptStore(const KeptChunkSink& sink, const std::function<void()>& clear) {
  KeptStoreOpened opened;
  const std::string path = KeptStorePath();
  SecretKey key;
  if (std::string why = KeyForStore(key); !why.empty()) {
    opened.refusal = Untouched(path, why);
    return opened;
  }
  // Twice at most: a damaged store moved aside gives way to an empty one.
  for (int attempt = 0; attempt < 2; ++attempt) {
    Trouble trouble;
    bool loaded_some = false;
    if (sqlite3* db = OpenDatabase(path, trouble)) {
      opened.store = std::make_unique<KeptStore>(db, key, path);
      ImportOldFile(*opened.store, opened.problems);
      trouble.why = opened.store->Load([&](int list, std::vector<std::string>&& entries) {
        loaded_some = true;
        sink(list, std::move(entries));
      });
      trouble.damaged = true;
      if (!trouble) {
        opened.snapshot = KeptStoreReader::Open(path, key, opened.snapshot_refusal);
        return opened;
      }
      opened.store.reset();
      if (loaded_some) clear();
    }
    if (!trouble.damaged) {
      opened.refusal = Untouched(path, trouble.why);
      return opened;
    }
    std::string aside;
    if (std::string err = MoveAside(path, aside); !err.empty()) {
      opened.refusal = Untouched(path, trouble.why + "; it cannot be moved aside: " + err);
      return opened;
    }
    opened.problems.push_back("The kept lists in " + path + " cannot be read (" + trouble.why +
                              "); the store was moved to " + aside + " and the lists start empty");
  }
  opened.refusal = Untouched(path, "a new store cannot be read back");
  return opened;
}

std::string ReadKeptStore(const KeptChunkSink& sink) {
  const std::string path = KeptStorePath();
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT ? "" : path + ": " + strerror(errno);
  if (!S_ISREG(st.st_mode)) return path + " is not a regular file";
  if (const core::Answer<> sodium = TryInitSodium(); !sodium) return sodium.Why();
  SecretKey key;
  // A missing key too: nothing here makes one.
  if (const KeyAnswer read = TryLoadSecretKey(key); !read)
    return read.Code() == KeyState::kExposed
               ? read.Why()
               : "the password key " + SecretKeyPath() + " cannot be used";
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW, nullptr);
  if (rc != SQLITE_OK) {
    std::string why = path + ": " + sqlite3_errmsg(db);
    sqlite3_close_v2(db);
    return why;
  }
  sqlite3_busy_timeout(db, 5000);
  const int64_t format = SingleNumber(db, "PRAGMA user_version", rc);
  if (rc != SQLITE_OK || format != kFormat) {
    std::string why = rc != SQLITE_OK ? path + ": " + sqlite3_errmsg(db)
                                      : path + " is not a store of kept lists of this version";
    sqlite3_close_v2(db);
    return why;
  }
  KeptStore store(db, key, path);
  const std::string damage = store.Load(sink);
  return damage.empty() ? "" : path + ": " + damage;
}

}  // namespace settings
