#include "app/event_record.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace app {

void EventRecord::Write(const std::string& line) {
  core::MutexLock lock(mutex_);
  if (sink_) return sink_(line);
  const std::string out = "Skelmer: " + line + "\n";
  // The lock keeps lines of other threads from landing inside a partial write.
  for (size_t done = 0; done < out.size();) {
    const ssize_t n = ::write(STDERR_FILENO, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere to write to: the record is lost, the program goes on
    done += static_cast<size_t>(n);
  }
}

void EventRecord::SetSink(Sink sink) {
  core::MutexLock lock(mutex_);
  sink_ = std::move(sink);
}

}  // namespace app
