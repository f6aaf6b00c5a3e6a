#include "intake/eviction.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace intake {
namespace {

using std::chrono::seconds;
constexpr std::string_view kA = "10.0.0.1", kB = "::1";

LiveConnection At(std::string_view address, Stage stage, int second) {
  return {address, stage, std::chrono::steady_clock::time_point(seconds(second))};
}

TEST(Eviction, RepliedThenSilentThenQuietestNeverADeliveredMessage) {
  constexpr auto S = Stage::kSilent, R = Stage::kReading, D = Stage::kDelivering,
                 W = Stage::kAwaitingClose, C = Stage::kClosing;
  const struct {
    const char* what;
    std::vector<LiveConnection> live;
    std::optional<std::string_view> address;
    std::optional<size_t> expected;
  } cases[] = {
      {"nothing live", {}, std::nullopt, std::nullopt},
      {"the oldest silent one", {At(kA, S, 5), At(kA, S, 2), At(kA, S, 9)}, std::nullopt, 1},
      {"the one silent longest among senders",
       {At(kA, R, 5), At(kA, R, 2), At(kA, R, 9)},
       std::nullopt,
       1},
      {"a silent newcomer before an old sender that keeps sending",
       {At(kA, R, 1), At(kA, S, 8), At(kA, R, 3)},
       std::nullopt,
       1},
      {"a replied one before any silent one or sender",
       {At(kA, S, 1), At(kA, W, 8), At(kA, R, 0)},
       std::nullopt,
       1},
      {"the replied one that waited longest",
       {At(kA, W, 7), At(kA, W, 3), At(kA, W, 5)},
       std::nullopt,
       1},
      {"never a delivering or closing one",
       {At(kA, D, 1), At(kA, C, 0), At(kA, R, 6)},
       std::nullopt,
       2},
      {"only delivering and closing", {At(kA, D, 1), At(kA, C, 0)}, std::nullopt, std::nullopt},
      {"within the address first", {At(kB, W, 1), At(kA, R, 4), At(kB, S, 0), At(kA, R, 3)}, kA, 3},
      {"the address's silent one before its sender, others' silent ones untouched",
       {At(kB, S, 0), At(kA, R, 1), At(kA, S, 9)},
       kA,
       2},
      {"the address's replied one", {At(kA, S, 1), At(kA, W, 9), At(kB, W, 0)}, kA, 1},
      {"nothing of the address may go", {At(kA, D, 1), At(kB, S, 0)}, kA, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ChooseToClose(c.live, c.address), c.expected) << c.what;
}

}  // namespace
}  // namespace intake
