#include "fetch/host_port.h"

#include "core/str_to_int.h"
#include "fetch/ip_literal.h"

namespace fetch {

HostPort SplitHostPort(std::string_view text, int32_t default_port) {
  const size_t colon = PortColon(text);
  if (colon == std::string_view::npos) return {std::string(text), {}, default_port};
  const std::string_view port = text.substr(colon + 1);
  return {std::string(text.substr(0, colon)), std::string(port), core::ParseInt32(port)};
}

}  // namespace fetch
