#include "intake/live_connections.h"

#include <utility>

namespace intake {

net::Socket& LiveConnections::Add(net::Socket socket) {
  auto owned = std::make_unique<net::Socket>(std::move(socket));
  net::Socket& added = *owned;
  core::MutexLock lock(mutex_);
  sockets_.emplace(&added, std::move(owned));
  return added;
}

void LiveConnections::Remove(net::Socket& socket) {
  core::MutexLock lock(mutex_);
  sockets_.erase(&socket);
  if (sockets_.empty()) emptied_.notify_all();
}

void LiveConnections::ShutdownAll() {
  core::MutexLock lock(mutex_);
  for (const auto& [key, socket] : sockets_) socket->Shutdown();
}

bool LiveConnections::WaitUntilEmpty(net::Millis limit) {
  core::MutexLock lock(mutex_);
  return emptied_.wait_for(mutex_, limit, [&]() REQUIRES(mutex_) { return sockets_.empty(); });
}

int LiveConnections::Count() const {
  core::MutexLock lock(mutex_);
  return static_cast<int>(sockets_.size());
}

}  // namespace intake
