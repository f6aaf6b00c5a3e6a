// `skelmer --print-lists`: the kept lists on standard output, one entry a line, "current",
// "done" or "errors", a tab, and the entry as the record escapes it (control bytes as \xNN),
// without cap or redaction: it is the owner's own data. Reads the store as it stands, also
// while the program runs.
#pragma once

#include <ostream>

namespace app {

// Prints the lists to `out`; returns the exit status: 0 when they were printed (nothing when
// nothing is kept), 1 with the reason on `err` when the store cannot be read.
int PrintKeptLists(std::ostream& out, std::ostream& err);

}  // namespace app
