#include "intake/hand_over.h"

#include <algorithm>
#include <utility>

namespace intake {

HandOver::HandOver(std::function<void()> wake) : wake_(std::move(wake)) {}

std::optional<HandOver::Ticket> HandOver::Reserve(Message message) {
  core::MutexLock lock(mutex_);
  if (closed_) return std::nullopt;
  Item item{std::move(message)};
  if (commit_required_) item.commit = commits_ended_ ? Commit::kFailed : Commit::kWaiting;
  items_.push_back(std::move(item));
  if (items_.back().commit == Commit::kWaiting && !told_waiting_ && waiting_) {
    told_waiting_ = true;
    waiting_();
  }
  return first_ + items_.size() - 1;
}

HandOver::Item* HandOver::Find(Ticket ticket) {
  if (closed_ || ticket < first_ || ticket - first_ >= items_.size()) return nullptr;
  return &items_[ticket - first_];
}

bool HandOver::Drainable(const Item& item) {
  return item.state != State::kPending && item.commit != Commit::kWaiting &&
         item.commit != Commit::kTaken;
}

void HandOver::WakeLocked() {
  if (woken_) return;
  woken_ = true;
  if (wake_) wake_();
}

void HandOver::WakeWaiter(Item& item) {
  if (item.waiter) item.waiter->notify_one();
}

void HandOver::Finish(Ticket ticket, bool replied) {
  core::MutexLock lock(mutex_);
  Item* item = Find(ticket);
  if (!item) return;
  // Not taken yet: it never will be, and the committer's range skips it.
  if (item->commit == Commit::kWaiting) item->commit = Commit::kFailed;
  item->state = replied ? State::kReady : State::kDropped;
  if (Drainable(*item)) WakeLocked();
}

std::vector<Message> HandOver::Drain(size_t most) {
  std::vector<Message> batch;
  core::MutexLock lock(mutex_);
  batch.reserve(std::min(most, items_.size()));
  woken_ = false;
  while (!items_.empty() && Drainable(items_.front()) && batch.size() < most) {
    Item& front = items_.front();
    const bool stored = front.commit == Commit::kStored;
    const bool plain = front.commit == Commit::kNone && front.state == State::kReady;
    if (stored || plain) batch.push_back(std::move(front.message));
    items_.pop_front();
    ++first_;
  }
  taken_ = std::max(taken_, first_);
  return batch;
}

void HandOver::Close() {
  core::MutexLock lock(mutex_);
  closed_ = true;
  for (Item& item : items_) WakeWaiter(item);
  first_ += items_.size();
  items_.clear();
}

void HandOver::RequireCommit(std::function<void()> waiting) {
  core::MutexLock lock(mutex_);
  commit_required_ = true;
  waiting_ = std::move(waiting);
}

HandOver::Uncommitted HandOver::TakeUncommitted() {
  Uncommitted taken;
  core::MutexLock lock(mutex_);
  told_waiting_ = false;
  taken_ = std::max(taken_, first_);
  for (; taken_ - first_ < items_.size(); ++taken_) {
    Item& item = items_[taken_ - first_];
    if (item.commit != Commit::kWaiting) continue;
    item.commit = Commit::kTaken;
    taken.messages.push_back(item.message);
  }
  taken.upto = taken_;
  return taken;
}

void HandOver::Committed(Ticket upto, bool stored) {
  core::MutexLock lock(mutex_);
  if (closed_) return;
  bool settled = false;
  for (Ticket t = first_; t < upto && t - first_ < items_.size(); ++t) {
    Item& item = items_[t - first_];
    if (item.commit != Commit::kTaken) continue;
    item.commit = stored ? Commit::kStored : Commit::kFailed;
    WakeWaiter(item);
    settled = settled || item.state != State::kPending;
  }
  // A message whose connection gave up before the commit was settled already.
  if (settled) WakeLocked();
}

void HandOver::EndCommits() {
  core::MutexLock lock(mutex_);
  commits_ended_ = true;
  bool settled = false;
  for (Item& item : items_) {
    if (item.commit != Commit::kWaiting && item.commit != Commit::kTaken) continue;
    item.commit = Commit::kFailed;
    WakeWaiter(item);
    settled = settled || item.state != State::kPending;
  }
  if (settled && !closed_) WakeLocked();
}

bool HandOver::AwaitCommit(Ticket ticket) {
  core::MutexLock lock(mutex_);
  std::condition_variable_any committed;
  Item* item = Find(ticket);
  while (item && (item->commit == Commit::kWaiting || item->commit == Commit::kTaken)) {
    item->waiter = &committed;
    committed.wait(mutex_);
    item = Find(ticket);
  }
  if (!item) return false;
  item->waiter = nullptr;
  return item->commit == Commit::kNone || item->commit == Commit::kStored;
}

bool HandOver::Deliver(Message message) {
  const std::optional<Ticket> ticket = Reserve(std::move(message));
  if (!ticket) return false;
  const bool stored = AwaitCommit(*ticket);
  Finish(*ticket, stored);
  return stored;
}

}  // namespace intake
