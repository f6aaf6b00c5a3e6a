// Pure parsing of one line of the settings file, shared by the reader and the writer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace settings {

// Longest value a read returns; longer values are cut.
constexpr size_t kMaxValueLength = 2047;

struct IniLine {
  enum class Kind { kOther, kSection, kKey };
  Kind kind = Kind::kOther;
  std::string_view name;   // section or key name, blanks around it dropped
  std::string_view value;  // kKey: the text after the first "=", up to a NUL, blanks dropped
};

// Classifies one line given without its LF (a CR before the LF is dropped here). The views
// point into `line`.
IniLine ParseIniLine(std::string_view line);

// The value as a read returns it: one pair of enclosing double or single quotes removed, then
// cut to kMaxValueLength characters.
std::string UnquoteValue(std::string_view value);

// ASCII comparison without regard to case.
bool NamesEqual(std::string_view a, std::string_view b);

// Whether a line holds nothing but blanks.
bool IsBlankLine(std::string_view line);

// Whether writing `value` and reading it again gives `value` back unchanged.
bool ValueReadsBack(std::string_view value);

}  // namespace settings
