// The program's record: one line per event on standard error (the journal, under the user
// unit), "Skelmer: " before each. Thread-safe: lines from any thread come out whole.
#pragma once

#include <functional>
#include <string>

#include "core/thread_annotations.h"

namespace app {

class EventRecord {
 public:
  using Sink = std::function<void(const std::string& line)>;

  // Writes "Skelmer: <line>" and a line end with one write, or hands `line` to the sink.
  // `line` is one line already (record_lines makes them so).
  void Write(const std::string& line) EXCLUDES(mutex_);

  // For tests: lines go to `sink` instead of standard error; an empty sink restores it.
  void SetSink(Sink sink) EXCLUDES(mutex_);

 private:
  core::Mutex mutex_;
  Sink sink_ GUARDED_BY(mutex_);
};

}  // namespace app
