#include "net/progress_limit.h"

namespace net {

ProgressLimit::ProgressLimit(std::chrono::milliseconds window, Clock::time_point start)
    : window_(window), start_(start) {}

void ProgressLimit::Received(size_t n, Clock::time_point now) {
  if (n == 0) return;
  total_ += n;
  recent_.push_back({now, total_});
  // The oldest byte that still counts is number total_ - kMinBytes + 1.
  while (total_ >= kMinBytes && recent_.front().total <= total_ - kMinBytes) recent_.pop_front();
}

ProgressLimit::Clock::time_point ProgressLimit::Deadline() const {
  if (total_ < kMinBytes) return start_ + window_;
  return recent_.front().at + window_;
}

}  // namespace net
