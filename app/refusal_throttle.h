// At most one record line a minute for the refused messages of one address, so that a sender
// that keeps guessing cannot flood the record.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace app {

class RefusalThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kSpan{60};
  // Addresses remembered at most; at this many, those whose minute is over are forgotten.
  static constexpr size_t kRemembered = 4096;

  // A refusal from `address` at `now`: the number of refusals held back since its last line
  // when a line is due now, nullopt when this one is held back.
  std::optional<uint64_t> Refused(const std::string& address, Clock::time_point now);

 private:
  struct Entry {
    Clock::time_point written;
    uint64_t held_back = 0;
  };
  void ForgetOld(Clock::time_point now);

  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace app
