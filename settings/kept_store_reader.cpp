#include "settings/kept_store_reader.h"

#include <cstring>

namespace settings {

std::unique_ptr<KeptStoreReader> KeptStoreReader::Open(const std::string& path,
                                                       const SecretKey& key, std::string& why) {
  sqlite3* db = nullptr;
  sqlite3_stmt* select = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW, nullptr) ==
          SQLITE_OK &&
      sqlite3_busy_timeout(db, 5000) == SQLITE_OK &&
      sqlite3_prepare_v2(db, "SELECT list, sealed FROM entry ORDER BY list, pos", -1, &select,
                         nullptr) == SQLITE_OK) {
    std::unique_ptr<KeptStoreReader> reader(new KeptStoreReader(db, select, key));
    // The first step begins the read transaction: the snapshot is taken here, not later.
    reader->step_ = sqlite3_step(select);
    if (reader->step_ == SQLITE_ROW || reader->step_ == SQLITE_DONE) return reader;
    why = sqlite3_errmsg(db);
    return nullptr;
  }
  why = db ? sqlite3_errmsg(db) : "out of memory";
  sqlite3_finalize(select);
  sqlite3_close_v2(db);
  return nullptr;
}

KeptStoreReader::KeptStoreReader(sqlite3* db, sqlite3_stmt* select, const SecretKey& key)
    : db_(db), select_(select) {
  std::memcpy(key_.bytes, key.bytes, sizeof key_.bytes);
}

KeptStoreReader::~KeptStoreReader() {
  sqlite3_finalize(select_);
  sqlite3_close_v2(db_);
}

std::string KeptStoreReader::Next(size_t most, int& list, std::vector<std::string>& entries) {
  entries.clear();
  while (step_ == SQLITE_ROW && entries.size() < most) {
    const int row_list = sqlite3_column_int(select_, 0);
    if (!entries.empty() && row_list != list) break;
    list = row_list;
    const void* data = sqlite3_column_blob(select_, 1);
    const auto size = static_cast<size_t>(sqlite3_column_bytes(select_, 1));
    std::string clear;
    if (!OpenWithKey(std::string_view(static_cast<const char*>(data), data ? size : 0), key_,
                     clear))
      return "the password key does not open an entry";
    entries.push_back(std::move(clear));
    step_ = sqlite3_step(select_);
  }
  if (step_ != SQLITE_ROW && step_ != SQLITE_DONE) return sqlite3_errmsg(db_);
  return "";
}

}  // namespace settings
