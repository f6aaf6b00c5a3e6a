#include "intake/hand_over.h"

#include <utility>

namespace intake {

HandOver::HandOver(std::function<void()> wake) : wake_(std::move(wake)) {}

std::optional<HandOver::Ticket> HandOver::Reserve(Message message) {
  core::MutexLock lock(mutex_);
  if (closed_) return std::nullopt;
  items_.push_back(Item{std::move(message)});
  return first_ + items_.size() - 1;
}

void HandOver::Finish(Ticket ticket, bool replied) {
  core::MutexLock lock(mutex_);
  if (closed_ || ticket < first_ || ticket - first_ >= items_.size()) return;
  items_[ticket - first_].state = replied ? State::kReady : State::kDropped;
  if (woken_) return;
  woken_ = true;
  if (wake_) wake_();
}

std::vector<Message> HandOver::Drain() {
  std::vector<Message> batch;
  core::MutexLock lock(mutex_);
  woken_ = false;
  while (!items_.empty() && items_.front().state != State::kPending) {
    if (items_.front().state == State::kReady) batch.push_back(std::move(items_.front().message));
    items_.pop_front();
    ++first_;
  }
  return batch;
}

void HandOver::Close() {
  core::MutexLock lock(mutex_);
  closed_ = true;
  first_ += items_.size();
  items_.clear();
}

}  // namespace intake
