// Opening the kept lists' store: its lock, the checks of its files, a damaged store moved
// aside, the old single file (lists.bin) imported once; and reading it for a listing while
// another program may hold it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/unique_fd.h"
#include "settings/kept_store.h"
#include "settings/kept_store_reader.h"

namespace settings {

// DataFolder()/lists.db; SQLite keeps its -wal and -shm files beside it.
std::string KeptStorePath();
// DataFolder()/lists.lock.
std::string KeptStoreLockPath();

// One program keeps one store: the lock on KeptStoreLockPath() (flock, so the system lets go of
// it when the holder dies, also by kill -9), for the object's life.
class KeptListsLock {
 public:
  // Makes the data folder when missing and takes the lock; the reason when another program
  // holds it or the lock cannot be made, empty once taken.
  std::string Lock();

 private:
  core::UniqueFd fd_;
};

struct KeptStoreOpened {
  std::unique_ptr<KeptStore> store;  // null: nothing is kept in this run
  // Why nothing is kept; the store's files are as they were. Empty when `store` is there.
  std::string refusal;
  // What the operator is told besides: a store or file moved aside, an import.
  std::vector<std::string> problems;
  // The lists as loaded, to read again a piece at a time; null (and `snapshot_refusal` says
  // why) when the store could not be opened for that.
  std::unique_ptr<KeptStoreReader> snapshot;
  std::string snapshot_refusal;
};

// Opens (making it, mode 0600, when missing), imports the old file when it is there, and loads
// the store into `sink`. A store that is damaged (not a database, damaged rows, entries the
// key does not open, a link or other non-file at its name) is moved aside with its -wal and
// -shm to "<name>.damaged-<UTC time>" and an empty one made; `clear` is called first when
// part of it had been handed to `sink` already. A store that cannot be opened for writing, or
// a damaged one that cannot be moved aside, or a key that cannot be used now, is left as it
// is: `refusal` says why. The snapshot is taken once the store is loaded, before any commit.
// The caller holds the KeptListsLock. Throws nothing of its own.
KeptStoreOpened OpenKeptStore(const KeptChunkSink& sink, const std::function<void()>& clear);

// Reads the store without changing it and without its lock (WAL readers never wait for the
// writer): every entry into `sink`, in list order. Returns why it cannot be read; empty when
// it was, or when there is no store.
std::string ReadKeptStore(const KeptChunkSink& sink);

}  // namespace settings
