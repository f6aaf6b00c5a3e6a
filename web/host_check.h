// The Host header must name this server: a page of another site that a name it controls points
// at this machine (DNS rebinding) then gets no answer from it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace web {

// The name of a Host header without its port ("[::1]:8080" gives "::1"), in lower case and
// without a final "."; empty when the header is malformed.
std::string HostName(std::string_view header);

// Whether `header` names one of `names` (compared case-insensitively).
bool HostAllowed(std::string_view header, const std::vector<std::string>& names);

}  // namespace web
