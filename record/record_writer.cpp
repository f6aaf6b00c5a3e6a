#include "record/record_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "core/record_escape.h"
#include "record/record_text.h"

namespace record {
namespace {

const char* Priority(core::RecordLevel level) {
  switch (level) {
    case core::RecordLevel::kError:
      return "<3>";
    case core::RecordLevel::kWarning:
      return "<4>";
    case core::RecordLevel::kInfo:
      break;
  }
  return "<6>";
}

void WriteRecordLine(core::RecordLevel level, std::string_view line) {
  RecordWriter::ForStandardError().Write(level, line);
}

}  // namespace

bool IsJournalStream(int fd, const char* journal_stream) {
  if (!journal_stream) return false;
  unsigned long long dev = 0;
  unsigned long long ino = 0;
  char end = 0;
  if (std::sscanf(journal_stream, "%llu:%llu%c", &dev, &ino, &end) != 2) return false;
  struct stat st;
  return ::fstat(fd, &st) == 0 && st.st_dev == dev && st.st_ino == ino;
}

std::string RecordOutputLine(core::RecordLevel level, std::string_view line, bool journal) {
  std::string out = journal ? Priority(level) : "";
  out += "Skelmer: " + RedactUrlsIn(core::EscapeForRecord(line, false)) + "\n";
  return out;
}

RecordWriter::RecordWriter(int fd, bool journal)
    : fd_(fd), journal_(journal), thread_([this] { Run(); }) {}

RecordWriter::~RecordWriter() {
  {
    core::MutexLock lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

RecordWriter& RecordWriter::ForStandardError() {
  static RecordWriter* const writer = [] {
    auto* made = new RecordWriter(STDERR_FILENO,
                                  IsJournalStream(STDERR_FILENO, std::getenv("JOURNAL_STREAM")));
    core::SetRecordWriter(&WriteRecordLine);
    return made;
  }();
  return *writer;
}

void RecordWriter::Write(core::RecordLevel level, std::string_view line) {
  {
    core::MutexLock lock(mutex_);
    // Room for the count too, so that it stands where the lines went missing.
    if (queue_.size() + (dropped_ > 0 ? 1 : 0) >= kQueuedMax) {
      ++dropped_;
      return;
    }
    QueueDroppedCount();
    queue_.push_back({level, std::string(line)});
  }
  changed_.notify_all();
}

bool RecordWriter::Flush(std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  core::MutexLock lock(mutex_);
  while (!queue_.empty() || writing_) {
    if (changed_.wait_until(mutex_, until) == std::cv_status::timeout)
      return queue_.empty() && !writing_;
  }
  return true;
}

void RecordWriter::Run() {
  for (;;) {
    std::string bytes;
    {
      core::MutexLock lock(mutex_);
      writing_ = false;
      changed_.notify_all();
      while (queue_.empty() && dropped_ == 0 && !stopping_) changed_.wait(mutex_);
      if (queue_.empty() && dropped_ == 0) return;
      QueueDroppedCount();
      // Lines are gathered into one write.
      while (!queue_.empty() && bytes.size() < 65536) {
        bytes += RecordOutputLine(queue_.front().level, queue_.front().line, journal_);
        queue_.pop_front();
      }
      writing_ = true;
    }
    WriteOut(bytes);
  }
}

void RecordWriter::QueueDroppedCount() {
  if (dropped_ == 0) return;
  queue_.push_back({core::RecordLevel::kWarning,
                    std::to_string(dropped_) + (dropped_ == 1 ? " record line" : " record lines") +
                        " dropped: standard error took no more"});
  dropped_ = 0;
}

void RecordWriter::WriteOut(const std::string& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere to write to: the record is lost, the program goes on
    done += static_cast<size_t>(n);
  }
}

}  // namespace record
