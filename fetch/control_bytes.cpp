#include "fetch/control_bytes.h"

#include <algorithm>

namespace fetch {

bool HoldsControlByte(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b < 0x20 && b != '\t') || b == 0x7F;
  });
}

}  // namespace fetch
