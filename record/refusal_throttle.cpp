#include "record/refusal_throttle.h"

#include <algorithm>

namespace record {

std::optional<RefusalThrottle::Due> RefusalThrottle::Refused(const std::string& address,
                                                             Clock::time_point now) {
  const auto known = entries_.find(address);
  if (known != entries_.end() && now - known->second.written < kSpan) {
    ++known->second.held_back;
    return std::nullopt;
  }
  Due due;
  if (known != entries_.end()) due.held_back = known->second.held_back;
  if (known == entries_.end() && entries_.size() >= kRemembered) MakeRoom(now);
  entries_[address] = Entry{now, 0};
  due.untracked = untracked_;
  untracked_ = 0;
  return due;
}

void RefusalThrottle::MakeRoom(Clock::time_point now) {
  // Held-back counts of a forgotten address are lost; its next refusal gets a line at once.
  std::erase_if(entries_, [&](const auto& entry) { return now - entry.second.written >= kSpan; });
  if (entries_.size() < kRemembered) return;
  // More addresses than that within one minute: a real sender's refusal among them still gets
  // its line, and the lines say how many addresses went untracked.
  const auto oldest = std::min_element(
      entries_.begin(), entries_.end(),
      [](const auto& a, const auto& b) { return a.second.written < b.second.written; });
  entries_.erase(oldest);
  ++untracked_;
}

}  // namespace record
