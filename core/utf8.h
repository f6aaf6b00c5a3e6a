// Reading UTF-8 from outside, where any byte may come.
#pragma once

#include <cstddef>
#include <string_view>

namespace core {

// Length of the well-formed UTF-8 sequence at s[i], or 0 (overlong forms, surrogates and code
// points above U+10FFFF are not well formed). i < s.size().
size_t Utf8SequenceLength(std::string_view s, size_t i);

bool IsValidUtf8(std::string_view s);

}  // namespace core
