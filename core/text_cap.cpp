#include "core/text_cap.h"

#include "core/utf8.h"

namespace core {
namespace {

// Byte offset where character number `n` starts, or npos when the text holds no more than n.
size_t OffsetOfCharacter(std::string_view text, size_t n) {
  size_t i = 0;
  for (size_t seen = 0; i < text.size(); ++seen) {
    if (seen == n) return i;
    const size_t len = Utf8SequenceLength(text, i);
    i += len == 0 ? 1 : len;
  }
  return std::string_view::npos;
}

}  // namespace

std::string CapCharacters(std::string_view text, size_t limit) {
  if (OffsetOfCharacter(text, limit) == std::string_view::npos) return std::string(text);
  return std::string(text.substr(0, OffsetOfCharacter(text, limit - 3))) + "...";
}

}  // namespace core
