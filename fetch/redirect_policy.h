// What an HTTP reply's status makes of a transfer: it ends as a success or a failure, or goes on
// at the reply's Location. Pure.
#pragma once

#include <optional>

namespace fetch {

enum class ReplyDecision { kSuccess, kFailure, kRedirect };

// Whether a reply with `status` asks to repeat the request at its Location.
bool IsRedirectStatus(int status);

// What the client knows of a reply when the body has ended.
struct ReplyFacts {
  std::optional<int> status;      // nullopt: no reply, or a first line that is no status line
  bool has_location = false;      // the reply named a Location
  bool redirect_allowed = false;  // the redirect limit is not reached
  bool body_whole = true;         // no length was announced, or that many bytes arrived
};

// Statuses below 299 (0 included) but 1xx succeed when the body is whole; a redirect status is
// followed when the reply named a Location and a redirect is allowed, whether its body is whole or
// not (the next reply replaces it); everything else fails, a reply without a status line too.
ReplyDecision DecideReply(const ReplyFacts& reply);

}  // namespace fetch
