// The kept lists in an SQLite database of the program's data folder (WAL, every commit synced
// before it returns): one row per entry, its text sealed with the password key (URLs may carry
// passwords), so that an arrival is an insert, a completion a delete and an insert, and an
// operator's edit touches only the lines it changed. Opening, import and the file checks are
// kept_store_open's; this class is one open database.
//
//   entry(list INTEGER, pos INTEGER, sealed BLOB, PRIMARY KEY(list, pos)) WITHOUT ROWID
//   meta(name TEXT PRIMARY KEY, value TEXT)
//
// `list` is 0 (current), 1 (done) or 2 (errors); `pos` orders a list's rows and has gaps, so an
// insert between two rows rarely moves others. Every statement binds its values.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/errors.h"
#include "settings/secret_key.h"

namespace settings {

inline constexpr int kKeptListCount = 3;
enum KeptList : int { kKeptCurrent = 0, kKeptDone = 1, kKeptErrors = 2 };

// One change of one list: the `removed` entries from index `first` on give way to `added`.
struct KeptEdit {
  int list = kKeptCurrent;
  size_t first = 0;
  size_t removed = 0;
  std::vector<std::string> added;
  bool operator==(const KeptEdit&) const = default;
};

// Entries of one list, in order, as they are read.
using KeptChunkSink = std::function<void(int list, std::vector<std::string>&& entries)>;

class KeptStore {
 public:
  // Takes an open database whose schema is there; `key` is copied. Throws nothing.
  KeptStore(sqlite3* db, const SecretKey& key, std::string path);
  ~KeptStore();
  KeptStore(const KeptStore&) = delete;
  KeptStore& operator=(const KeptStore&) = delete;

  // Reads every entry, in list order, handing them on in chunks. Returns why the store cannot
  // be read (damaged rows, a seal the key does not open), empty when all was read.
  std::string Load(const KeptChunkSink& sink);

  // Applies `edits` in order, then appends `arrivals` to the current list, in one transaction
  // that is on disk when this returns true. All or nothing: on false the store and its order
  // are as before and `why` says what failed. An edit beyond a list's end is cut to it.
  bool Commit(const std::vector<KeptEdit>& edits, const std::vector<std::string>& arrivals,
              std::string& why);

  // Commit of `edits` that also notes, in the same transaction, that the lists of the old file
  // are in the store now; ImportNoted() tells it later.
  bool CommitImport(const std::vector<KeptEdit>& edits, std::string& why);
  bool ImportNoted();

  size_t Count(int list) const { return pos_[list].size(); }
  const std::string& Path() const { return path_; }
  sqlite3* Db() const { return db_; }

 private:
  // Runs `body` in one synced transaction; all or nothing.
  bool Transaction(bool edits, const std::function<void()>& body, std::string& why);
  void ApplyEdit(const KeptEdit& edit);
  void Insert(int list, size_t at, const std::vector<std::string>& texts);
  void Renumber(int list);
  void Exec(const char* sql);
  // Sets one row of meta.
  void Note(const std::string& name, const std::string& value);
  // Reads the order of every list again from the database, after a rollback.
  bool ReloadOrder();

  sqlite3* db_;
  SecretKey key_;
  std::string path_;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* delete_ = nullptr;
  sqlite3_stmt* move_ = nullptr;
  std::vector<int64_t> pos_[kKeptListCount];  // each list's row keys, in order
  uint64_t commits_ = 0;
  bool broken_ = false;  // the order could not be read back: nothing more is committed
};

// Why a statement failed, with SQLite's words; thrown inside the store's calls only.
class EKeptStoreError : public core::Error {
 public:
  EKeptStoreError(int code, const std::string& what) : core::Error(what), code_(code) {}
  int Code() const { return code_; }

 private:
  int code_;
};

// Throws EKeptStoreError unless `rc` is one of the `ok` codes.
void CheckSqlite(sqlite3* db, int rc, int ok = SQLITE_OK, int also_ok = SQLITE_OK);

}  // namespace settings
