// Which texts may stand inside one line of a request or command: a server's text (a redirect
// target, a cookie) or a queue entry that holds a control byte could end the line early, add
// lines of its own or name a file after a terminal sequence. Pure; header only, so that the
// queue can check its entries without linking the clients.
#pragma once

#include <algorithm>
#include <string_view>

namespace fetch {

// Whether `text` holds a byte below 0x20 other than tab (CR, LF, NUL, ...) or the byte 0x7F.
inline bool HoldsControlByte(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b < 0x20 && b != '\t') || b == 0x7F;
  });
}

}  // namespace fetch
