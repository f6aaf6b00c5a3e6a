#include "intake/live_connections.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "intake/eviction.h"

namespace intake {

LiveConnections::Entry& LiveConnections::Add(net::Socket socket, std::string address,
                                             ConnectionStage::Clock::time_point accepted) {
  auto owned = std::make_unique<Entry>(std::move(socket), std::move(address), accepted);
  Entry& added = *owned;
  core::MutexLock lock(mutex_);
  List(std::move(owned));
  return added;
}

LiveConnections::Entry* LiveConnections::Admit(net::Socket socket, std::string address,
                                               ConnectionStage::Clock::time_point accepted,
                                               size_t connections, size_t per_address) {
  auto owned = std::make_unique<Entry>(std::move(socket), std::move(address), accepted);
  Entry* added = owned.get();
  {
    core::MutexLock lock(mutex_);
    if (MakeRoomLocked(added->address, connections, per_address)) {
      List(std::move(owned));
      return added;
    }
  }
  return nullptr;  // `owned` closes the newcomer after the lock
}

bool LiveConnections::MakeRoomLocked(const std::string& address, size_t connections,
                                     size_t per_address) {
  if (shut_down_ || closing_ >= connections) return false;
  const auto from = per_address_.find(address);
  if (from != per_address_.end() && from->second >= per_address) return GiveUpOneLocked(address);
  if (entries_.size() - closing_ >= connections) return GiveUpOneLocked(std::nullopt);
  return true;
}

void LiveConnections::List(std::unique_ptr<Entry> entry) {
  const net::Socket* key = &entry->socket;
  ++per_address_[entry->address];
  entries_.emplace(key, std::move(entry));
  count_.store(static_cast<int>(entries_.size()), std::memory_order_release);
}

void LiveConnections::Remove(net::Socket& socket) {
  std::unique_ptr<Entry> gone;  // closed after the lock: the listener never waits on a close
  core::MutexLock lock(mutex_);
  const auto found = entries_.find(&socket);
  if (found == entries_.end()) return;
  gone = std::move(found->second);
  entries_.erase(found);
  count_.store(static_cast<int>(entries_.size()), std::memory_order_release);
  if (--per_address_[gone->address] == 0) per_address_.erase(gone->address);
  if (gone->stage.Now() == Stage::kClosing) --closing_;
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
  return count_.load(std::memory_order_acquire);
}

bool LiveConnections::AnyReading() const {
  core::MutexLock lock(mutex_);
  return std::any_of(entries_.begin(), entries_.end(), [](const auto& e) {
    const Stage stage = e.second->stage.Now();
    return stage == Stage::kReading || stage == Stage::kDelivering;
  });
}

bool LiveConnections::GiveUpOne(std::optional<std::string_view> address) {
  core::MutexLock lock(mutex_);
  return GiveUpOneLocked(address);
}

bool LiveConnections::GiveUpOneLocked(std::optional<std::string_view> address) {
  // A thread may move its stage meanwhile, and a silent one may have bytes waiting that its
  // thread has not read yet: it has sent, so it is heard now and the choice made again.
  for (int tries = 0; tries < 8; ++tries) {
    std::vector<LiveConnection>& view = view_;
    std::vector<Entry*>& entries = viewed_;
    view.clear();
    entries.clear();
    for (const auto& [key, entry] : entries_) {
      view.push_back({entry->address, entry->stage.Now(), entry->stage.Since()});
      entries.push_back(entry.get());
    }
    const std::optional<size_t> pick = ChooseToClose(view, address);
    if (!pick) return false;
    Entry& victim = *entries[*pick];
    // Heard from since its accept, as far as the order goes: a sender that closed at once (its
    // close is input too) goes before one that keeps sending.
    if (view[*pick].stage == Stage::kSilent && victim.socket.InputWaiting()) {
      victim.stage.Move(Stage::kSilent, Stage::kReading, view[*pick].since);
      continue;
    }
    if (!victim.stage.Move(view[*pick].stage, Stage::kClosing)) continue;
    victim.socket.Shutdown();
    ++closing_;
    return true;
  }
  return false;
}

}  // namespace intake
