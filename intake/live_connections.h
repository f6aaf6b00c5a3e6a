// The listener's open connections, owned until their threads are done with them.
//
// The lock: the user-interface thread adds connections and, at exit, shuts them all down, while
// each connection's thread removes (and closes) its own when it is done. Holding one lock for
// all three means a connection is never shut down while, or after, its descriptor is closed,
// so a shutdown can never reach a descriptor number that the system has handed out again. No
// lock is held while a connection is read, answered or handed over.
#pragma once

#include <condition_variable>
#include <memory>
#include <unordered_map>

#include "core/thread_annotations.h"
#include "net/socket.h"

namespace intake {

class LiveConnections {
 public:
  // Takes the connection; the reference stays valid until Remove.
  net::Socket& Add(net::Socket socket) EXCLUDES(mutex_);
  // Closes and destroys a connection that Add returned.
  void Remove(net::Socket& socket) EXCLUDES(mutex_);
  // Shuts every connection down, so that their threads see the end at once.
  void ShutdownAll() EXCLUDES(mutex_);
  // Waits until no connection is left or `limit` passes; true when none is left.
  bool WaitUntilEmpty(net::Millis limit) EXCLUDES(mutex_);
  int Count() const EXCLUDES(mutex_);

 private:
  mutable core::Mutex mutex_;
  std::condition_variable_any emptied_;
  std::unordered_map<const net::Socket*, std::unique_ptr<net::Socket>> sockets_ GUARDED_BY(mutex_);
};

}  // namespace intake
