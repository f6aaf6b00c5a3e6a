// Reading the port that a URL's host part names ("h:2121"). Pure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace fetch {

struct HostPort {
  std::string host;
  int32_t port = 0;
};

// `text` up to its first ":" as the host, the decimal number after it as the port; without a
// ":" the host is the whole text and the port `default_port`. Throws core::EConvertError "'%s'
// is not a valid integer value" for a port text that is no number; the caller refuses a number
// that no socket can reach.
HostPort SplitHostPort(std::string_view text, int32_t default_port);

}  // namespace fetch
