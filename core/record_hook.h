// Where the lines meant for standard error go. The program installs its record's writer first
// thing; lower layers hand their lines here and never write standard error themselves. Until a
// writer is installed (tests of the lower layers) a line is escaped and written at once.
#pragma once

#include <string_view>

namespace core {

// How a line ranks: for the journal's priorities, and for what an administrator filters on.
enum class RecordLevel { kError, kWarning, kInfo };

using RecordWriter = void (*)(RecordLevel level, std::string_view line);

// Installs `writer` for every later RecordLine, from any thread; null restores the direct write.
void SetRecordWriter(RecordWriter writer);

// One line of the record, `line` then `more`; it holds no "Skelmer: " and no line end.
// Thread-safe. Never throws: without memory for it, the line is lost, so that a thread's last
// words cannot end the program.
void RecordLine(RecordLevel level, std::string_view line, std::string_view more = {}) noexcept;

}  // namespace core
