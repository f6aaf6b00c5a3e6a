// Outside bytes made safe to print on a terminal.
#pragma once

#include <string>

namespace tools {

// Printable ASCII as it is, a backslash doubled, every other byte (control bytes, DEL, bytes
// of 128 and above) as \xNN, so no byte can move the cursor or start an escape sequence.
std::string Escaped(const std::string& bytes);

}  // namespace tools
