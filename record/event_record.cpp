#include "record/event_record.h"

#include <utility>

#include "core/fd_io.h"

namespace record {

void EventRecord::Write(const std::string& line, Level level) {
  {
    core::MutexLock lock(mutex_);
    if (sink_) return sink_(line);
  }
  core::RecordLine(level, line);
}

void EventRecord::SetSink(Sink sink) {
  core::MutexLock lock(mutex_);
  sink_ = std::move(sink);
}

}  // namespace record
