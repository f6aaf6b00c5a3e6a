#include "intake/eviction.h"

namespace intake {
namespace {

// The oldest connection of `stage` (among those from `address` when given).
std::optional<size_t> Oldest(std::span<const LiveConnection> live, Stage stage,
                             std::optional<std::string_view> address) {
  std::optional<size_t> found;
  for (size_t i = 0; i < live.size(); ++i) {
    const LiveConnection& c = live[i];
    if (c.stage != stage || (address && c.address != *address)) continue;
    if (!found || c.since < live[*found].since) found = i;
  }
  return found;
}

}  // namespace

std::optional<size_t> ChooseToClose(std::span<const LiveConnection> live,
                                    std::optional<std::string_view> address) {
  // A replied connection's message is done: closing it loses nothing.
  if (auto done = Oldest(live, Stage::kAwaitingClose, address)) return done;
  // One that has sent nothing loses nothing that was on its way.
  if (auto silent = Oldest(live, Stage::kSilent, address)) return silent;
  return Oldest(live, Stage::kReading, address);
}

}  // namespace intake
