// Writes the kept lists on a thread of its own, so that building the entries, sealing them and
// the fsync never hold up the caller (the user-interface thread, for lists of 100,000 entries a
// write takes a tenth of a second or more). Lists submitted while a write runs replace each
// other: only the newest is written next.
#pragma once

#include <condition_variable>
#include <functional>
#include <string>
#include <thread>

#include "core/thread_annotations.h"
#include "settings/kept_lists_format.h"

namespace settings {

class KeptListsWriter {
 public:
  // Gives the lists to write; runs on the writer's thread, so it may only read what it owns.
  using Lists = std::function<KeptLists()>;
  // Told the text of the first write that fails after one that succeeded (or after the start),
  // on the writer's thread: once for a spell of failures, not at every write.
  using FailureSink = std::function<void(const std::string&)>;

  explicit KeptListsWriter(FailureSink on_failure);
  // Writes what is still pending, then ends the thread.
  ~KeptListsWriter();
  KeptListsWriter(const KeptListsWriter&) = delete;
  KeptListsWriter& operator=(const KeptListsWriter&) = delete;

  // Writes `lists` (WriteKeptLists) once the write in progress, if any, has ended.
  void Submit(Lists lists) EXCLUDES(mutex_);
  // Returns once everything submitted before it has been written or has failed.
  void Flush() EXCLUDES(mutex_);

 private:
  void Run() EXCLUDES(mutex_);

  const FailureSink on_failure_;
  core::Mutex mutex_;
  std::condition_variable_any changed_;
  Lists pending_ GUARDED_BY(mutex_);
  bool writing_ GUARDED_BY(mutex_) = false;
  bool stopping_ GUARDED_BY(mutex_) = false;
  bool failing_ = false;  // the writer's thread only
  std::thread thread_;    // last: starts once the members it uses exist
};

}  // namespace settings
