#include "app/refusal_throttle.h"

namespace app {

std::optional<uint64_t> RefusalThrottle::Refused(const std::string& address,
                                                 Clock::time_point now) {
  const auto known = entries_.find(address);
  if (known != entries_.end() && now - known->second.written < kSpan) {
    ++known->second.held_back;
    return std::nullopt;
  }
  const uint64_t held_back = known == entries_.end() ? 0 : known->second.held_back;
  if (known == entries_.end() && entries_.size() >= kRemembered) {
    ForgetOld(now);
    // More addresses than that within one minute: their refusals go unwritten, since a line
    // for each would be the flood this guards against.
    if (entries_.size() >= kRemembered) return std::nullopt;
  }
  entries_[address] = Entry{now, 0};
  return held_back;
}

void RefusalThrottle::ForgetOld(Clock::time_point now) {
  // Held-back counts of a forgotten address are lost; its next refusal gets a line at once.
  std::erase_if(entries_, [&](const auto& entry) { return now - entry.second.written >= kSpan; });
}

}  // namespace app
