// The one thread that writes the kept lists' store. Edits of the lists (the operator's, a
// completion) are posted and never wait; arrivals (the entries of received messages) are pulled
// from their source whenever it says some wait. Everything waiting goes into one transaction
// and one sync (group commit), so that many senders share the cost of one fsync.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/thread_annotations.h"
#include "settings/kept_store.h"

namespace settings {

class KeptStoreWriter {
 public:
  // Entries to append to the current list with the next commit, and whom to tell how it went.
  struct Arrivals {
    std::vector<std::string> entries;
    std::function<void(bool stored)> settled;
  };
  // Called on the writer's thread before each commit: what waits now, nullopt when nothing.
  using ArrivalSource = std::function<std::optional<Arrivals>()>;
  // Told on the writer's thread when a commit fails after one that worked (or first of all),
  // with SQLite's reason, and when one works again after failures, with an empty reason.
  using StateSink = std::function<void(const std::string& why)>;

  KeptStoreWriter(std::unique_ptr<KeptStore> store, StateSink on_state);
  // Commits what waits (one try), then ends the thread.
  ~KeptStoreWriter();
  KeptStoreWriter(const KeptStoreWriter&) = delete;
  KeptStoreWriter& operator=(const KeptStoreWriter&) = delete;

  // Where arrivals come from; set once, before the first ArrivalsWaiting.
  void SetArrivalSource(ArrivalSource source) EXCLUDES(mutex_);
  // Queues one edit; any thread. A failed commit keeps it queued and tries again within a
  // second, ahead of later edits.
  void Post(KeptEdit edit) EXCLUDES(mutex_);
  // Says that arrivals wait at the source; any thread, cheap, never calls back.
  void ArrivalsWaiting() EXCLUDES(mutex_);
  // Returns once everything posted or waiting before the call has been committed or has
  // failed once.
  void Flush() EXCLUDES(mutex_);

  // The path of the store, for the record.
  const std::string& Path() const { return path_; }

 private:
  void Run() EXCLUDES(mutex_);
  // One transaction of `edits` and what the source gives; true when it was committed.
  bool CommitRound(std::vector<KeptEdit>& edits);
  void Tell(bool ok, const std::string& why);

  const std::unique_ptr<KeptStore> store_;
  const StateSink on_state_;
  const std::string path_;
  core::Mutex mutex_;
  std::condition_variable_any changed_;
  ArrivalSource source_ GUARDED_BY(mutex_);
  std::deque<KeptEdit> edits_ GUARDED_BY(mutex_);
  uint64_t asked_ GUARDED_BY(mutex_) = 0;  // rounds asked for: each post and each arrival
  uint64_t done_ GUARDED_BY(mutex_) = 0;   // asks that a finished round answered
  bool stopping_ GUARDED_BY(mutex_) = false;
  bool failing_ = false;  // the writer's thread only
  std::thread thread_;    // last: starts once the members it uses exist
};

}  // namespace settings
