// Which texts may stand inside one line of a request: a server's text (a redirect target, a
// cookie) that holds a control byte could end the line early or add lines of its own. Pure.
#pragma once

#include <string_view>

namespace fetch {

// Whether `text` holds a byte below 0x20 other than tab (CR, LF, NUL, ...) or the byte 0x7F.
bool HoldsControlByte(std::string_view text);

}  // namespace fetch
