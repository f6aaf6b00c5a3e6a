// The kept lists read again, a piece at a time, as they were when the reader was opened: a
// read-only connection holding one snapshot of the store, so that the window can fill a long
// list after the writer has begun to commit, without holding every entry in memory meanwhile.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "settings/secret_key.h"

namespace settings {

class KeptStoreReader {
 public:
  // Opens the store at `path` read-only and takes its snapshot; null with `why` when it cannot.
  // `key` is copied.
  static std::unique_ptr<KeptStoreReader> Open(const std::string& path, const SecretKey& key,
                                               std::string& why);
  ~KeptStoreReader();
  KeptStoreReader(const KeptStoreReader&) = delete;
  KeptStoreReader& operator=(const KeptStoreReader&) = delete;

  // The next entries in list order, at most `most` and all of one list (`list`); none once all
  // were read. Returns why reading failed, empty when it did not.
  std::string Next(size_t most, int& list, std::vector<std::string>& entries);

 private:
  KeptStoreReader(sqlite3* db, sqlite3_stmt* select, const SecretKey& key);

  sqlite3* db_;
  sqlite3_stmt* select_;
  SecretKey key_;
  int step_ = SQLITE_DONE;  // the last step's result: SQLITE_ROW while a row waits
};

}  // namespace settings
