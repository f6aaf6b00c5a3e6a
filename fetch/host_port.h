// Reading the port that a URL's host part names ("h:2121"). Pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fetch {

struct HostPort {
  std::string host;
  std::string port_text;        // as written after the ":"; empty without one
  std::optional<int32_t> port;  // nullopt: the port text is no number
};

// `text` up to its first ":" (the one after a bracketed IPv6 literal's "]") as the host, the
// decimal number after it as the port; without a
// ":" the host is the whole text and the port `default_port`. The caller refuses a number that
// no socket can reach.
HostPort SplitHostPort(std::string_view text, int32_t default_port);

}  // namespace fetch
