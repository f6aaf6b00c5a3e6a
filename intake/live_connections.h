// The listener's open connections, owned until their threads are done with them, with where
// each stands and where it comes from, so that the listener can keep within its caps.
//
// The lock: the listener's thread adds connections and gives one up, the user-interface thread
// shuts them all down at exit, and each connection's thread removes its own when it is done.
// Shutdowns happen under the lock, on entries still listed; Remove unlists an entry under the
// lock and closes it after, so a shutdown can never reach a descriptor number that the system
// has handed out again, and no one waits on a close. No lock is held while a connection is
// read, answered or handed over.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

#include "core/thread_annotations.h"
#include "intake/connection_stage.h"
#include "net/socket.h"

namespace intake {

class LiveConnections {
 public:
  struct Entry {
    Entry(net::Socket s, uint32_t from, ConnectionStage::Clock::time_point accepted)
        : socket(std::move(s)), address(from), stage(accepted) {}
    net::Socket socket;
    const uint32_t address;  // the sender's IPv4 address, host order
    ConnectionStage stage;
  };

  // `room_made` runs, under the lock, at the first Remove after a WakeWhenRoom; it must be short
  // and must not call back.
  explicit LiveConnections(std::function<void()> room_made = {});

  // Takes the connection; the entry stays valid until Remove of its socket.
  Entry& Add(net::Socket socket, uint32_t address = 0,
             ConnectionStage::Clock::time_point accepted = ConnectionStage::Clock::now())
      EXCLUDES(mutex_);
  // Add within `per_address` connections from `address`: at that cap one of the address's own
  // is given up first (as GiveUpOne does); when none of them may go, the connection is closed
  // and nullptr returned. One lock for all of it.
  Entry* Admit(net::Socket socket, uint32_t address, ConnectionStage::Clock::time_point accepted,
               size_t per_address) EXCLUDES(mutex_);
  // Unlists, then closes and destroys, a connection that Add returned.
  void Remove(net::Socket& socket) EXCLUDES(mutex_);
  // Shuts every connection down, so that their threads see the end at once; `room_made` never
  // runs again.
  void ShutdownAll() EXCLUDES(mutex_);
  // Waits until no connection is left or `limit` passes; true when none is left.
  bool WaitUntilEmpty(net::Millis limit) EXCLUDES(mutex_);
  int Count() const EXCLUDES(mutex_);
  // Whether a connection given up is still there.
  bool AnyClosing() const EXCLUDES(mutex_);
  // Whether a connection has part of its message, or the whole of it not yet answered.
  bool AnyReading() const EXCLUDES(mutex_);

  // Gives up the connection that ChooseToClose picks (among those from `address`, when given):
  // it moves to closing and is shut down, and its thread ends it. False when none may go.
  bool GiveUpOne(std::optional<uint32_t> address) EXCLUDES(mutex_);
  // The next Remove runs `room_made`.
  void WakeWhenRoom() EXCLUDES(mutex_);

 private:
  bool GiveUpOneLocked(std::optional<uint32_t> address) REQUIRES(mutex_);
  void List(std::unique_ptr<Entry> entry) REQUIRES(mutex_);

  const std::function<void()> room_made_;
  mutable core::Mutex mutex_;
  std::condition_variable_any emptied_;
  std::unordered_map<const net::Socket*, std::unique_ptr<Entry>> entries_ GUARDED_BY(mutex_);
  std::unordered_map<uint32_t, size_t> per_address_ GUARDED_BY(mutex_);
  bool wake_when_room_ GUARDED_BY(mutex_) = false;
  bool shut_down_ GUARDED_BY(mutex_) = false;
  std::atomic<int> count_{0};  // entries_.size(), read without the lock
};

}  // namespace intake
