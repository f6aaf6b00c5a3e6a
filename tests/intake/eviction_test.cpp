#include "intake/eviction.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace intake {
namespace {

using std::chrono::seconds;
constexpr uint32_t kA = 1, kB = 2;

LiveConnection At(uint32_t address, Stage stage, int second) {
  return {address, stage, std::chrono::steady_clock::time_point(seconds(second))};
}

TEST(Eviction, RepliedBeforeReadingOldestFirstNeverADeliveredMessage) {
  constexpr auto R = Stage::kReading, D = Stage::kDelivering, W = Stage::kAwaitingClose,
                 C = Stage::kClosing;
  const struct {
    const char* what;
    std::vector<LiveConnection> live;
    std::optional<uint32_t> address;
    std::optional<size_t> expected;
  } cases[] = {
      {"nothing live", {}, std::nullopt, std::nullopt},
      {"the oldest reader", {At(kA, R, 5), At(kA, R, 2), At(kA, R, 9)}, std::nullopt, 1},
      {"a replied one before any reader",
       {At(kA, R, 1), At(kA, W, 8), At(kA, R, 2)},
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
      {"within the address first", {At(kB, W, 1), At(kA, R, 4), At(kB, R, 0), At(kA, R, 3)}, kA, 3},
      {"the address's replied one", {At(kA, R, 1), At(kA, W, 9), At(kB, W, 0)}, kA, 1},
      {"nothing of the address may go", {At(kA, D, 1), At(kB, R, 0)}, kA, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ChooseToClose(c.live, c.address), c.expected) << c.what;
}

}  // namespace
}  // namespace intake
