#include "intake/live_connections.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "intake/eviction.h"

namespace intake {

LiveConnections::LiveConnections(std::function<void()> room_made)
    : room_made_(std::move(room_made)) {}

LiveConnections::Entry& LiveConnections::Add(net::Socket socket, uint32_t address,
                                             ConnectionStage::Clock::time_point accepted) {
  auto owned = std::make_unique<Entry>(std::move(socket), address, accepted);
  Entry& added = *owned;
  core::MutexLock lock(mutex_);
  entries_.emplace(&added.socket, std::move(owned));
  ++per_address_[address];
  return added;
}

void LiveConnections::Remove(net::Socket& socket) {
  std::unique_ptr<Entry> gone;  // closed after the lock: the listener never waits on a close
  core::MutexLock lock(mutex_);
  const auto found = entries_.find(&socket);
  if (found == entries_.end()) return;
  gone = std::move(found->second);
  entries_.erase(found);
  if (--per_address_[gone->address] == 0) per_address_.erase(gone->address);
  if (wake_when_room_ && !shut_down_ && room_made_) room_made_();
  wake_when_room_ = false;
  if (entries_.empty()) emptied_.notify_all();
}

void LiveConnections::ShutdownAll() {
  core::MutexLock lock(mutex_);
  shut_down_ = true;
  for (const auto& [key, entry] : entries_) entry->socket.Shutdown();
}

bool LiveConnections::WaitUntilEmpty(net::Millis limit) {
  core::MutexLock lock(mutex_);
  return emptied_.wait_for(mutex_, limit, [&]() REQUIRES(mutex_) { return entries_.empty(); });
}

int LiveConnections::Count() const {
  core::MutexLock lock(mutex_);
  return static_cast<int>(entries_.size());
}

size_t LiveConnections::CountFrom(uint32_t address) const {
  core::MutexLock lock(mutex_);
  const auto found = per_address_.find(address);
  return found == per_address_.end() ? 0 : found->second;
}

bool LiveConnections::AnyClosing() const {
  core::MutexLock lock(mutex_);
  return std::any_of(entries_.begin(), entries_.end(),
                     [](const auto& e) { return e.second->stage.Now() == Stage::kClosing; });
}

bool LiveConnections::GiveUpOne(std::optional<uint32_t> address) {
  core::MutexLock lock(mutex_);
  for (int tries = 0; tries < 3; ++tries) {  // a thread may move its stage meanwhile
    std::vector<LiveConnection> view;
    std::vector<Entry*> entries;
    for (const auto& [key, entry] : entries_) {
      view.push_back({entry->address, entry->stage.Now(), entry->stage.Since()});
      entries.push_back(entry.get());
    }
    const std::optional<size_t> pick = ChooseToClose(view, address);
    if (!pick) return false;
    Entry& victim = *entries[*pick];
    if (!victim.stage.Move(view[*pick].stage, Stage::kClosing)) continue;
    victim.socket.Shutdown();
    return true;
  }
  return false;
}

void LiveConnections::WakeWhenRoom() {
  core::MutexLock lock(mutex_);
  wake_when_room_ = true;
}

}  // namespace intake
