#include "fetch/redirect_policy.h"

#include <gtest/gtest.h>

namespace {

using fetch::ReplyDecision;

TEST(DecideReply, WholeSuccessBelow299RedirectsWithALocationFailureOtherwise) {
  constexpr auto kSuccess = ReplyDecision::kSuccess;
  constexpr auto kFailure = ReplyDecision::kFailure;
  constexpr auto kRedirect = ReplyDecision::kRedirect;
  const struct {
    int status;
    ReplyDecision with_location;     // redirects still allowed
    ReplyDecision without_location;  // redirects still allowed
    ReplyDecision at_limit;          // with a Location, the redirect limit reached
  } cases[] = {
      {0, kSuccess, kSuccess, kSuccess},     {200, kSuccess, kSuccess, kSuccess},
      {204, kSuccess, kSuccess, kSuccess},   {298, kSuccess, kSuccess, kSuccess},
      {299, kFailure, kFailure, kFailure},   {300, kRedirect, kFailure, kFailure},
      {301, kRedirect, kFailure, kFailure},  {302, kRedirect, kFailure, kFailure},
      {303, kRedirect, kFailure, kFailure},  {304, kFailure, kFailure, kFailure},
      {305, kFailure, kFailure, kFailure},   {306, kFailure, kFailure, kFailure},
      {307, kRedirect, kFailure, kFailure},  {308, kRedirect, kFailure, kFailure},
      {309, kFailure, kFailure, kFailure},   {399, kFailure, kFailure, kFailure},
      {404, kFailure, kFailure, kFailure},   {500, kFailure, kFailure, kFailure},
      {99999, kFailure, kFailure, kFailure},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fetch::DecideReply({c.status, true, true}), c.with_location) << c.status;
    EXPECT_EQ(fetch::DecideReply({c.status, false, true}), c.without_location) << c.status;
    EXPECT_EQ(fetch::DecideReply({c.status, true, false}), c.at_limit) << c.status;
    EXPECT_EQ(fetch::IsRedirectStatus(c.status), c.with_location == kRedirect) << c.status;
    // A body cut short turns a success into a failure; a redirect still goes on.
    const ReplyDecision cut = fetch::DecideReply({c.status, true, true, false});
    EXPECT_EQ(cut, c.with_location == kSuccess ? kFailure : c.with_location) << c.status;
  }
  // 101 switches to a protocol this client never asked for.
  EXPECT_EQ(fetch::DecideReply({101, false, true, true}), kFailure);
  // No status line at all: a failure, whatever else the reply held.
  EXPECT_EQ(fetch::DecideReply({std::nullopt, true, true, true}), kFailure);
  EXPECT_EQ(fetch::DecideReply({std::nullopt, false, false, true}), kFailure);
}

}  // namespace
