#include "fetch/redirect_policy.h"

namespace fetch {

bool IsRedirectStatus(int status) {
  // 303, 307 and 308 name the file's new place in Location as 300 to 302 do, and for a GET,
  // the only request this client sends, following them asks the same of that place. Ending
  // them as failures would record a moved file as failed; repeating the request unchanged
  // would never end. 304, 305 and 306 name no place this client can use (304 answers only
  // conditional requests, 305 asks for a proxy), so they fail.
  return status == 300 || status == 301 || status == 302 || status == 303 || status == 307 ||
         status == 308;
}

ReplyDecision DecideReply(const ReplyFacts& reply) {
  if (!reply.status) return ReplyDecision::kFailure;
  const int status = *reply.status;
  // 101 switches to a protocol not asked for; any other 1xx as the last reply means the
  // connection closed inside or right after an interim reply, before the real one.
  if (status >= 100 && status <= 199) return ReplyDecision::kFailure;
  if (status < 299) return reply.body_whole ? ReplyDecision::kSuccess : ReplyDecision::kFailure;
  if (IsRedirectStatus(status) && reply.has_location && reply.redirect_allowed)
    return ReplyDecision::kRedirect;
  return ReplyDecision::kFailure;
}

}  // namespace fetch
