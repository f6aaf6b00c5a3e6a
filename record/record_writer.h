// The one writer of standard error. A line is queued and a thread of its own writes it, so that
// a standard error that takes nothing (a pipe nobody reads, a stopped terminal) never holds up
// the window's thread or the listener: when the queue is full, lines are dropped and counted,
// and a line tells how many once there is room again. Every line is escaped once more on its
// way out and every URL in it redacted, whoever made it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <thread>

#include "core/record_hook.h"
#include "core/thread_annotations.h"

namespace record {

// Whether `fd` is the stream that JOURNAL_STREAM ("device:inode") names: the journal then
// reads a "<N>" priority at the start of each line.
bool IsJournalStream(int fd, const char* journal_stream);

// "Skelmer: <line>" with a line end, escaped and redacted; "<3>", "<4>" or "<6>" before it when
// `journal` is set.
std::string RecordOutputLine(core::RecordLevel level, std::string_view line, bool journal);

class RecordWriter {
 public:
  static constexpr size_t kQueuedMax = 2048;

  // Writes to `fd`, which stays open and is not closed here.
  RecordWriter(int fd, bool journal);
  // Ends the thread once it has written what is queued; waits for it.
  ~RecordWriter();
  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;

  // The program's writer on standard error, made on the first call and never destroyed (the
  // thread may be stuck in a write at exit); installed as core's record writer.
  static RecordWriter& ForStandardError();

  // Queues the line; never waits for the stream.
  void Write(core::RecordLevel level, std::string_view line) EXCLUDES(mutex_);

  // Waits at most `limit` until every queued line is written; false when some are not.
  bool Flush(std::chrono::milliseconds limit) EXCLUDES(mutex_);

 private:
  struct Queued {
    core::RecordLevel level;
    std::string line;
  };
  void Run() EXCLUDES(mutex_);
  // The line that tells how many lines were dropped, when any were.
  void QueueDroppedCount() REQUIRES(mutex_);
  void WriteOut(const std::string& bytes);

  const int fd_;
  const bool journal_;
  core::Mutex mutex_;
  std::condition_variable_any changed_;
  std::deque<Queued> queue_ GUARDED_BY(mutex_);
  uint64_t dropped_ GUARDED_BY(mutex_) = 0;
  bool writing_ GUARDED_BY(mutex_) = false;
  bool stopping_ GUARDED_BY(mutex_) = false;
  std::thread thread_;
};

}  // namespace record
