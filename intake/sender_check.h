// The password check on a message's sender name.
#pragma once

#include <string_view>

namespace intake {

// True when sFrom equals the password byte for byte over the whole length: case counts,
// nothing is trimmed, two empty strings are equal. The time taken depends on the lengths
// only, never on the contents, so a sender cannot guess the password byte by byte.
bool SenderNameMatches(std::string_view sFrom, std::string_view password);

}  // namespace intake
