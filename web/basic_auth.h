// HTTP Basic authentication against the server password: any user name, the password compared
// in constant time.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace web {

// The password of an Authorization header "Basic base64(user:password)"; nullopt when the
// header is not of that form.
std::optional<std::string> BasicPassword(std::string_view header);

// Whether `given` is `password`. Both are hashed first, so that neither the time taken nor an
// early exit tells how much of it matched, or how long the password is.
bool PasswordMatches(std::string_view given, std::string_view password);

// Whether two texts are equal, in a time that depends on their lengths only.
bool SameText(std::string_view a, std::string_view b);

}  // namespace web
