#include "web/login_lockout.h"

namespace web {

bool LoginLockout::Locked(const std::string& address, Clock::time_point now) {
  core::MutexLock lock(mutex_);
  const auto it = by_address_.find(address);
  return it != by_address_.end() && now < it->second.locked_until;
}

bool LoginLockout::Failed(const std::string& address, Clock::time_point now) {
  core::MutexLock lock(mutex_);
  Forget(now);
  Failures& f = by_address_[address];
  f.times.push_back(now);
  if (static_cast<int>(f.times.size()) < kFailures) return false;
  f.times.clear();
  f.locked_until = now + kLock;
  return true;
}

void LoginLockout::Forget(Clock::time_point now) {
  // Only addresses that failed within the last minute or are locked are kept.
  for (auto it = by_address_.begin(); it != by_address_.end();) {
    Failures& f = it->second;
    while (!f.times.empty() && now - f.times.front() >= kWindow) f.times.pop_front();
    if (f.times.empty() && now >= f.locked_until)
      it = by_address_.erase(it);
    else
      ++it;
  }
}

}  // namespace web
