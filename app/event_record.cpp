#include "app/event_record.h"

#include <unistd.h>

#include <utility>

#include "core/fd_io.h"

namespace app {

void EventRecord::Write(const std::string& line) {
  core::MutexLock lock(mutex_);
  if (sink_) return sink_(line);
  const std::string out = "Skelmer: " + line + "\n";
  // The lock keeps lines of other threads from landing inside a partial write. With nowhere to
  // write to, the record is lost and the program goes on.
  core::WriteAll(STDERR_FILENO, out);
}

void EventRecord::SetSink(Sink sink) {
  core::MutexLock lock(mutex_);
  sink_ = std::move(sink);
}

}  // namespace app
