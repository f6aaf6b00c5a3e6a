#include "settings/kept_store.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace settings {
namespace {

// Room between neighbours: an append takes the next step, an insert the middle of a gap, and
// only after about 32 inserts into one gap is the list numbered anew.
constexpr int64_t kGap = int64_t{1} << 32;
// Entries handed on at once while loading: the lists are never held twice over.
constexpr size_t kChunk = 50000;
constexpr char kImportNote[] = "lists.bin imported";

// Null when the statement cannot be made; the first commit then fails.
sqlite3_stmt* PrepareOrNull(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) return nullptr;
  return stmt;
}

sqlite3_stmt* Prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  CheckSqlite(db, sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr));
  return stmt;
}

// Runs a prepared statement once with its bound values, then resets it.
void StepOnce(sqlite3* db, sqlite3_stmt* stmt) {
  const int rc = sqlite3_step(stmt);
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  CheckSqlite(db, rc, SQLITE_DONE);
}

std::string_view Blob(sqlite3_stmt* stmt, int column) {
  const void* data = sqlite3_column_blob(stmt, column);
  const int size = sqlite3_column_bytes(stmt, column);
  return data ? std::string_view(static_cast<const char*>(data), static_cast<size_t>(size))
              : std::string_view();
}

}  // namespace

void CheckSqlite(sqlite3* db, int rc, int ok, int also_ok) {
  if (rc == ok || rc == also_ok) return;
  const char* words = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  throw EKeptStoreError(rc, words ? words : sqlite3_errstr(rc));
}

KeptStore::KeptStore(sqlite3* db, const SecretKey& key, std::string path)
    : db_(db), path_(std::move(path)) {
  std::memcpy(key_.bytes, key.bytes, sizeof key_.bytes);
  insert_ = PrepareOrNull(db_, "INSERT INTO entry(list, pos, sealed) VALUES(?1, ?2, ?3)");
  delete_ = PrepareOrNull(db_, "DELETE FROM entry WHERE list = ?1 AND pos = ?2");
  move_ = PrepareOrNull(db_, "UPDATE entry SET pos = ?1 WHERE list = ?2 AND pos = ?3");
}

KeptStore::~KeptStore() {
  for (sqlite3_stmt* stmt : {insert_, delete_, move_}) sqlite3_finalize(stmt);
  sqlite3_close_v2(db_);
}

std::string KeptStore::Load(const KeptChunkSink& sink) {
  for (auto& list : pos_) list.clear();
  sqlite3_stmt* select = nullptr;
  std::string damage;
  try {
    select = Prepare(db_, "SELECT list, pos, sealed FROM entry ORDER BY list, pos");
    std::vector<std::string> chunk;
    int chunk_list = kKeptCurrent;
    int rc;
    while ((rc = sqlite3_step(select)) == SQLITE_ROW) {
      const int64_t list = sqlite3_column_int64(select, 0);
      if (list < 0 || list >= kKeptListCount) throw EKeptStoreError(0, "a row of no list");
      if (list != chunk_list || chunk.size() >= kChunk) {
        if (!chunk.empty()) sink(chunk_list, std::move(chunk));
        chunk.clear();
        chunk_list = static_cast<int>(list);
      }
      std::string clear;
      if (!OpenWithKey(Blob(select, 2), key_, clear))
        throw EKeptStoreError(0, "the password key does not open an entry");
      pos_[list].push_back(sqlite3_column_int64(select, 1));
      chunk.push_back(std::move(clear));
    }
    CheckSqlite(db_, rc, SQLITE_DONE);
    if (!chunk.empty()) sink(chunk_list, std::move(chunk));
  } catch (const EKeptStoreError& e) {
    damage = e.what();
    for (auto& list : pos_) list.clear();
  }
  sqlite3_finalize(select);
  return damage;
}

bool KeptStore::Commit(const std::vector<KeptEdit>& edits, const std::vector<std::string>& arrivals,
                       std::string& why) {
  return Transaction(
      !edits.empty(),
      [&] {
        for (const KeptEdit& edit : edits) ApplyEdit(edit);
        Insert(kKeptCurrent, pos_[kKeptCurrent].size(), arrivals);
        // Messages that are all refused wait for a sync all the same: their answer's timing
        // must not tell a wrong sender name from a right one.
        if (edits.empty() && arrivals.empty()) Note("commit", std::to_string(++commits_));
      },
      why);
}

bool KeptStore::CommitImport(const std::vector<KeptEdit>& edits, std::string& why) {
  return Transaction(
      true,
      [&] {
        for (const KeptEdit& edit : edits) ApplyEdit(edit);
        Note(kImportNote, "yes");
      },
      why);
}

void KeptStore::Note(const std::string& name, const std::string& value) {
  sqlite3_stmt* note = Prepare(db_, "INSERT OR REPLACE INTO meta(name, value) VALUES(?1, ?2)");
  sqlite3_bind_text(note, 1, name.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(note, 2, value.c_str(), -1, SQLITE_TRANSIENT);
  const int rc = sqlite3_step(note);
  sqlite3_finalize(note);
  CheckSqlite(db_, rc, SQLITE_DONE);
}

bool KeptStore::ImportNoted() {
  sqlite3_stmt* ask = nullptr;
  if (sqlite3_prepare_v2(db_, "SELECT 1 FROM meta WHERE name = ?1", -1, &ask, nullptr) != SQLITE_OK)
    return false;
  sqlite3_bind_text(ask, 1, kImportNote, -1, SQLITE_STATIC);
  const bool noted = sqlite3_step(ask) == SQLITE_ROW;
  sqlite3_finalize(ask);
  return noted;
}

bool KeptStore::Transaction(bool edits, const std::function<void()>& body, std::string& why) {
  if (broken_) {
    why = "the order of the kept lists could not be read back after a failed write";
    return false;
  }
  if (!insert_ || !delete_ || !move_) {
    why = "the statements of the store cannot be made";
    return false;
  }
  const size_t current_before = pos_[kKeptCurrent].size();
  try {
    Exec("BEGIN IMMEDIATE");
    body();
    Exec("COMMIT");
    return true;
  } catch (const EKeptStoreError& e) {
    why = e.what();
  }
  if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  // Arrivals only append: cutting the current list back undoes them. Edits need the order read.
  if (!edits)
    pos_[kKeptCurrent].resize(std::min(current_before, pos_[kKeptCurrent].size()));
  else if (!ReloadOrder())
    broken_ = true;
  return false;
}

void KeptStore::ApplyEdit(const KeptEdit& edit) {
  if (edit.list < 0 || edit.list >= kKeptListCount) return;
  std::vector<int64_t>& pos = pos_[edit.list];
  const size_t first = std::min(edit.first, pos.size());
  const size_t removed = std::min(edit.removed, pos.size() - first);
  for (size_t i = first; i < first + removed; ++i) {
    sqlite3_bind_int(delete_, 1, edit.list);
    sqlite3_bind_int64(delete_, 2, pos[i]);
    StepOnce(db_, delete_);
  }
  const auto at = pos.begin() + static_cast<std::ptrdiff_t>(first);
  pos.erase(at, at + static_cast<std::ptrdiff_t>(removed));
  Insert(edit.list, first, edit.added);
}

void KeptStore::Insert(int list, size_t at, const std::vector<std::string>& texts) {
  if (texts.empty()) return;
  std::vector<int64_t>& pos = pos_[list];
  const int64_t n = static_cast<int64_t>(texts.size());
  auto step_between = [&]() -> int64_t {
    const int64_t lo = at > 0 ? pos[at - 1] : 0;
    if (at < pos.size()) return (pos[at] - lo) / (n + 1);
    return lo <= std::numeric_limits<int64_t>::max() - kGap * (n + 1) ? kGap : 0;
  };
  int64_t step = step_between();
  if (step < 1) {
    Renumber(list);
    step = step_between();
  }
  const int64_t lo = at > 0 ? pos[at - 1] : 0;
  std::vector<int64_t> keys;
  keys.reserve(texts.size());
  for (int64_t i = 0; i < n; ++i) {
    const int64_t key = lo + step * (i + 1);
    const std::string sealed = SealWithKey(texts[static_cast<size_t>(i)], key_);
    sqlite3_bind_int(insert_, 1, list);
    sqlite3_bind_int64(insert_, 2, key);
    sqlite3_bind_blob(insert_, 3, sealed.data(), static_cast<int>(sealed.size()), SQLITE_STATIC);
    StepOnce(db_, insert_);
    keys.push_back(key);
  }
  pos.insert(pos.begin() + static_cast<std::ptrdiff_t>(at), keys.begin(), keys.end());
}

void KeptStore::Renumber(int list) {
  // Negative keys are never used otherwise: the first pass frees every positive key.
  sqlite3_stmt* flip = Prepare(db_, "UPDATE entry SET pos = -pos WHERE list = ?1");
  sqlite3_bind_int(flip, 1, list);
  const int rc = sqlite3_step(flip);
  sqlite3_finalize(flip);
  CheckSqlite(db_, rc, SQLITE_DONE);
  std::vector<int64_t>& pos = pos_[list];
  for (size_t i = 0; i < pos.size(); ++i) {
    const int64_t key = static_cast<int64_t>(i + 1) * kGap;
    sqlite3_bind_int64(move_, 1, key);
    sqlite3_bind_int(move_, 2, list);
    sqlite3_bind_int64(move_, 3, -pos[i]);
    StepOnce(db_, move_);
    pos[i] = key;
  }
}

void KeptStore::Exec(const char* sql) {
  CheckSqlite(db_, sqlite3_exec(db_, sql, nullptr, nullptr, nullptr));
}

bool KeptStore::ReloadOrder() {
  sqlite3_stmt* select = nullptr;
  if (sqlite3_prepare_v2(db_, "SELECT list, pos FROM entry ORDER BY list, pos", -1, &select,
                         nullptr) != SQLITE_OK)
    return false;
  for (auto& list : pos_) list.clear();
  int rc;
  bool sound = true;
  while ((rc = sqlite3_step(select)) == SQLITE_ROW) {
    const int64_t list = sqlite3_column_int64(select, 0);
    if (list < 0 || list >= kKeptListCount)
      sound = false;
    else
      pos_[list].push_back(sqlite3_column_int64(select, 1));
  }
  sqlite3_finalize(select);
  return sound && rc == SQLITE_DONE;
}

}  // namespace settings
