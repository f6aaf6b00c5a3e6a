// What an HTTP reply's status makes of a transfer: it ends as a success or a failure, or goes on
// at the reply's Location. Pure.
#pragma once

namespace fetch {

enum class ReplyDecision { kSuccess, kFailure, kRedirect };

// Whether a reply with `status` asks to repeat the request at its Location.
bool IsRedirectStatus(int status);

// Statuses below 299 (0 included) succeed; a redirect status is followed when the reply named
// a Location and `redirect_allowed` (the redirect limit is not reached); everything else fails.
ReplyDecision DecideReply(int status, bool has_location, bool redirect_allowed);

}  // namespace fetch
