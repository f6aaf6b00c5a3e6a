#include "core/record_hook.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <new>
#include <string>

#include "core/record_escape.h"

namespace core {
namespace {

std::atomic<RecordWriter> g_writer{nullptr};

void WriteDirectly(std::string_view line) {
  const std::string out = "Skelmer: " + EscapeForRecord(line, false) + "\n";
  for (size_t done = 0; done < out.size();) {
    const ssize_t n = ::write(STDERR_FILENO, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace

void SetRecordWriter(RecordWriter writer) {
  g_writer.store(writer);
}

void RecordLine(RecordLevel level, std::string_view line, std::string_view more) noexcept {
  try {
    std::string whole;
    if (!more.empty()) {
      whole.append(line).append(more);
      line = whole;
    }
    if (const RecordWriter writer = g_writer.load()) return writer(level, line);
    WriteDirectly(line);
  } catch (const std::bad_alloc&) {
    // Lost: see the header.
  }
}

}  // namespace core
