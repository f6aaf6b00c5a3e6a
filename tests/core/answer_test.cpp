#include "core/answer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

core::Answer<std::unique_ptr<int>> Parsed(bool ok) {
  if (!ok) return core::Reason{"not a number"};
  return std::make_unique<int>(7);
}

TEST(Answer, AValueOrAReasonNeverBoth) {
  core::Answer<std::unique_ptr<int>> good = Parsed(true);
  ASSERT_TRUE(good.Ok());
  EXPECT_TRUE(good.Why().empty());
  std::unique_ptr<int> taken = std::move(good).Value();  // a move-only value leaves whole
  EXPECT_EQ(*taken, 7);

  const core::Answer<std::unique_ptr<int>> bad = Parsed(false);
  EXPECT_FALSE(bad);
  EXPECT_EQ(bad.Why(), "not a number");

  const core::Answer<> done;
  EXPECT_TRUE(done.Ok());
  const core::Answer<> refused = core::Reason{"no key"};
  EXPECT_FALSE(refused.Ok());
  EXPECT_EQ(refused.Why(), "no key");
  // An empty reason still means failure: the answer's state is not read off its text.
  EXPECT_FALSE(core::Answer<>(core::Reason{}).Ok());
  EXPECT_FALSE(core::Answer<std::string>(core::Reason{}).Ok());
  EXPECT_TRUE(core::Answer<std::string>(std::string()).Ok());
}

enum class Trouble { kNone, kMissing, kBroken };

TEST(Answer, ACodeTellsReasonsApartAndOnlyAReasonHasOne) {
  const core::Answer<void, Trouble> broken = {core::Reason{"cannot be used"}, Trouble::kBroken};
  EXPECT_FALSE(broken);
  EXPECT_EQ(broken.Code(), Trouble::kBroken);
  EXPECT_EQ(broken.Why(), "cannot be used");
  EXPECT_EQ((core::Answer<void, Trouble>().Code()), Trouble::kNone);

  const core::Answer<int> full = {core::Reason{"No space left on device"}, 28};
  EXPECT_FALSE(full);
  EXPECT_EQ(full.Code(), 28);
  EXPECT_EQ(core::Answer<int>(core::Reason{"no code given"}).Code(), 0);
  EXPECT_EQ(core::Answer<int>(5).Code(), 0);
}

}  // namespace
