// One list line is one entry. Besides CR and LF, the lists' text boxes show U+2028 as a break
// inside an entry and turn U+2029, U+FDD0 and U+FDD1 into a break between entries; no other
// character breaks a line of theirs. Texts that enter a list from outside are made to keep to
// one line per entry here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace queue {

// At most this many characters of a reason go into the errors list.
constexpr size_t kReasonLimit = 4000;

// Whether a list shows `c` as a line break although it is neither CR nor LF.
bool IsListBreak(char32_t c);

// `text` (well-formed UTF-8) with every character for which IsListBreak holds replaced by
// `with`.
std::string ReplaceListBreaks(std::string_view text, std::string_view with);

// A reason as the errors list records it: its bytes as list text (BytesToListText), each CR,
// LF and list break turned into a blank, capped at kReasonLimit characters (core::CapCharacters).
std::string ReasonLine(std::string_view reason);

}  // namespace queue
