// At most one record line a minute for the refused messages of one address, so that a sender
// that keeps guessing cannot flood the record.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace record {

class RefusalThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kSpan{60};
  // Addresses remembered at most; at this many, those whose minute is over are forgotten, and
  // when none is, the one written longest ago.
  static constexpr size_t kRemembered = 4096;

  struct Due {
    uint64_t held_back = 0;  // refusals of this address held back since its last line
    uint64_t untracked = 0;  // addresses forgotten within their minute since the last line
  };

  // A refusal from `address` at `now`: what its line tells when a line is due now, nullopt when
  // this one is held back. A new address always gets a line, also when the table is full.
  std::optional<Due> Refused(const std::string& address, Clock::time_point now);

 private:
  struct Entry {
    Clock::time_point written;
    uint64_t held_back = 0;
  };
  void MakeRoom(Clock::time_point now);

  std::unordered_map<std::string, Entry> entries_;
  uint64_t untracked_ = 0;
};

}  // namespace record
