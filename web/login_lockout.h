// Failed logins by address: the fifth failure within a minute locks the address out for a
// minute, in which no login of it is tried. Thread-safe.
#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <string>

#include "core/thread_annotations.h"

namespace web {

class LoginLockout {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kFailures = 5;
  static constexpr Clock::duration kWindow = std::chrono::minutes(1);
  static constexpr Clock::duration kLock = std::chrono::minutes(1);

  bool Locked(const std::string& address, Clock::time_point now) EXCLUDES(mutex_);
  // Counts a failure; true when it locks the address out.
  bool Failed(const std::string& address, Clock::time_point now) EXCLUDES(mutex_);

 private:
  struct Failures {
    std::deque<Clock::time_point> times;
    Clock::time_point locked_until{};
  };
  void Forget(Clock::time_point now) REQUIRES(mutex_);

  core::Mutex mutex_;
  std::map<std::string, Failures> by_address_ GUARDED_BY(mutex_);
};

}  // namespace web
