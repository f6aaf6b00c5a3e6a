// How text is made fit for one line of the record on standard error, where a terminal or a
// journal shows it: nothing in it can end the line, move the cursor, start a terminal sequence
// or show as something other than it is.
#pragma once

#include <string>
#include <string_view>

namespace core {

// `text` with every control byte (below 0x20, 0x7F) and every byte that starts no well-formed
// UTF-8 sequence as \xNN (upper-case hex), every code point of core::IsHiddenCodePoint as
// \u{XXXX} (four or more upper-case hex digits), and, when `backslash` is set, "\" as "\\".
// Without `backslash` the result of an escape passes through unchanged, so a line may be
// escaped once more on its way out.
std::string EscapeForRecord(std::string_view text, bool backslash);

}  // namespace core
