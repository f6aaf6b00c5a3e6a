#include "net/progress_limit.h"

#include <algorithm>

namespace net {

ProgressLimit::ProgressLimit(std::chrono::milliseconds window, Clock::time_point start,
                             Clock::time_point cap)
    : window_(window), start_(start), cap_(cap) {}

void ProgressLimit::Received(size_t n, Clock::time_point now) {
  if (n == 0) return;
  total_ += n;
  recent_.push_back({now, total_});
  // The oldest byte that still counts is number total_ - kMinBytes + 1.
  while (total_ >= kMinBytes && recent_.front().total <= total_ - kMinBytes) recent_.pop_front();
}

ProgressLimit::Clock::time_point ProgressLimit::Deadline() const {
  const Clock::time_point by_progress =
      total_ < kMinBytes ? start_ + window_ : recent_.front().at + window_;
  return std::min(by_progress, cap_);
}

}  // namespace net
