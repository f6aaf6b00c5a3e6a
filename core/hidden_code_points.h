// The code points that show as nothing, or as something else, when text from outside is put on a
// screen or a terminal: the table that the record, the boxes and the appended URLs share.
#pragma once

#include <cstddef>
#include <string_view>

namespace core {

// C1 controls (U+0080..U+009F), line and paragraph separators (U+2028, U+2029) and the Unicode
// format characters of general category Cf (U+00AD, the bidirectional overrides and isolates
// U+202A..U+202E and U+2066..U+2069, U+200B..U+200F, U+FEFF, the tags, ...).
bool IsHiddenCodePoint(char32_t c);

// The code point of the well-formed UTF-8 sequence of `len` bytes at s[i]
// (len == core::Utf8SequenceLength(s, i) > 0).
char32_t DecodeUtf8At(std::string_view s, size_t i, size_t len);

}  // namespace core
