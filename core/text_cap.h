// A limit on the length of a text that comes from outside, so that no server or sender can
// make a line or a box too long to lay out.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace core {

// `text` (UTF-8) when it holds at most `limit` characters; otherwise its first `limit` - 3
// characters followed by "...", so the result holds exactly `limit`. A character is a code
// point; a byte that starts no well-formed sequence counts as one. Never cuts a sequence.
// `limit` is at least 3.
std::string CapCharacters(std::string_view text, size_t limit);

}  // namespace core
