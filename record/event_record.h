// The program's record: one line per event on standard error (the journal, under a unit),
// "Skelmer: " before each, through core's record writer (record/record_writer.h). Thread-safe.
#pragma once

#include <functional>
#include <string>

#include "core/record_hook.h"
#include "core/thread_annotations.h"

namespace record {

class EventRecord {
 public:
  using Level = core::RecordLevel;
  using Sink = std::function<void(const std::string& line)>;

  // Hands `line` to core::RecordLine, or to the sink. `line` is one line already (record_lines
  // makes them so).
  void Write(const std::string& line, Level level = Level::kInfo) EXCLUDES(mutex_);
  void Warn(const std::string& line) { Write(line, Level::kWarning); }
  void Error(const std::string& line) { Write(line, Level::kError); }

  // For tests: lines go to `sink` instead of standard error; an empty sink restores it.
  void SetSink(Sink sink) EXCLUDES(mutex_);

 private:
  core::Mutex mutex_;
  Sink sink_ GUARDED_BY(mutex_);
};

}  // namespace record
