#include "core/hidden_code_points.h"

#include <algorithm>
#include <iterator>

namespace core {
namespace {

struct Range {
  char32_t first;
  char32_t last;
};

// Sorted, inclusive. Category Cf as of Unicode 15, with the C1 controls and the two separators.
constexpr Range kHidden[] = {
    {0x0080, 0x009F},   {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},
    {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},
    {0x180E, 0x180E},   {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x2064},
    {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
    {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
};

}  // namespace

bool IsHiddenCodePoint(char32_t c) {
  const auto* it = std::upper_bound(std::begin(kHidden), std::end(kHidden), c,
                                    [](char32_t v, const Range& r) { return v < r.first; });
  return it != std::begin(kHidden) && c <= std::prev(it)->last;
}

char32_t DecodeUtf8At(std::string_view s, size_t i, size_t len) {
  static constexpr unsigned char kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t c = static_cast<unsigned char>(s[i]) & kLeadMask[len];
  for (size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return c;
}

}  // namespace core
