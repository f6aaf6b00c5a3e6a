// The listener's open connections, owned until their threads are done with them, with where
// each stands and where it comes from, so that the listener can keep within its caps.
//
// The lock: the accepting threads add connections and give one up, the user-interface thread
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
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/thread_annotations.h"
#include "intake/connection_stage.h"
#include "intake/eviction.h"
#include "net/socket.h"

namespace intake {

class LiveConnections {
 public:
  struct Entry {
    Entry(net::Socket s, std::string from, ConnectionStage::Clock::time_point accepted)
        : socket(std::move(s)), address(std::move(from)), stage(accepted) {}
    net::Socket socket;
    const std::string address;  // the sender's address, as text ("127.0.0.1", "::1")
    ConnectionStage stage;
  };

  LiveConnections() = default;

  // Takes the connection; the entry stays valid until Remove of its socket.
  Entry& Add(net::Socket socket, std::string address = {},
             ConnectionStage::Clock::time_point accepted = ConnectionStage::Clock::now())
      EXCLUDES(mutex_);
  // Add within the caps, `connections` open and `per_address` from one address: at the cap of
  // its address one of the address's own is given up for it, at the total cap one of all (as
  // GiveUpOne picks). When none may go, or those given up and not yet gone reach `connections`
  // (their threads lag), the newcomer is closed after the lock and nullptr returned. One lock for
  // all of it: no one waits for room.
  Entry* Admit(net::Socket socket, std::string address, ConnectionStage::Clock::time_point accepted,
               size_t connections, size_t per_address) EXCLUDES(mutex_);
  // Unlists, then closes and destroys, a connection that Add returned.
  void Remove(net::Socket& socket) EXCLUDES(mutex_);
  // Shuts every connection down, so that their threads see the end at once; Admit takes none
  // after it.
  void ShutdownAll() EXCLUDES(mutex_);
  // Waits until no connection is left or `limit` passes; true when none is left.
  bool WaitUntilEmpty(net::Millis limit) EXCLUDES(mutex_);
  // Connections listed, those given up and not yet removed included.
  int Count() const EXCLUDES(mutex_);
  // Whether a connection has part of its message, or the whole of it not yet answered.
  bool AnyReading() const EXCLUDES(mutex_);

  // Gives up the connection that ChooseToClose picks (among those from `address`, when given):
  // it moves to closing and is shut down, and its thread ends it. A silent one with bytes
  // waiting counts as heard from. False when none may go.
  bool GiveUpOne(std::optional<std::string_view> address) EXCLUDES(mutex_);

 private:
  bool GiveUpOneLocked(std::optional<std::string_view> address) REQUIRES(mutex_);
  bool MakeRoomLocked(const std::string& address, size_t connections, size_t per_address)
      REQUIRES(mutex_);
  void List(std::unique_ptr<Entry> entry) REQUIRES(mutex_);

  mutable core::Mutex mutex_;
  std::condition_variable_any emptied_;
  std::unordered_map<const net::Socket*, std::unique_ptr<Entry>> entries_ GUARDED_BY(mutex_);
  std::unordered_map<std::string, size_t> per_address_ GUARDED_BY(mutex_);
  size_t closing_ GUARDED_BY(mutex_) = 0;  // given up, not yet removed
  // What GiveUpOneLocked looks at, kept between calls: a flood gives one up per connection.
  std::vector<LiveConnection> view_ GUARDED_BY(mutex_);
  std::vector<Entry*> viewed_ GUARDED_BY(mutex_);
  bool shut_down_ GUARDED_BY(mutex_) = false;
  std::atomic<int> count_{0};  // entries_.size(), read without the lock
};

}  // namespace intake
