// Whole-number parsing with the rules the settings file and the dialog share.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace core {

// Optional leading blanks, an optional "+" or "-", then decimal digits, or hexadecimal digits
// after "$". The whole text must be used and the value must fit a signed 32-bit integer;
// otherwise nullopt.
std::optional<int32_t> ParseInt32(std::string_view s);

// ParseInt32, or EConvertError "'%s' is not a valid integer value".
int32_t StrToInt(std::string_view s);

}  // namespace core
