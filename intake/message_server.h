// The message listener: accepts connections on the user-interface thread and serves each on a
// thread of its own; received messages are handed to the user-interface thread in order, in
// batches. Create, use and destroy it on the user-interface thread; it needs a Qt event loop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "intake/message.h"

namespace intake {

class MessageServer {
 public:
  struct Options {
    // For tests: runs on a connection's thread right after its reply was sent.
    std::function<void(const std::string& text)> after_reply;
  };

  // Creates the listening socket (not yet bound). Throws core::Error
  // "Initializaton of windows sockets failed" when it cannot be created.
  explicit MessageServer(Options options = {});
  // Stops listening, shuts down every open connection and waits (a few seconds at most) for
  // their threads to end; hand-overs not yet delivered are dropped.
  ~MessageServer();

  int32_t Port = 6711;

  // Closes the listening socket and prepares a fresh one that is neither bound nor listening.
  void Disconnect();
  // Binds to all local IPv4 addresses on Port and listens with backlog 1; outcomes of bind and
  // listen are ignored. Throws core::ERangeError when Port lies outside 0 to 65535.
  void Listen();

  // Called on the user-interface thread with every message handed over since the last call, in
  // the order of hand-over; never with an empty batch. Hand-overs that arrive within about
  // 10 ms form one batch. Must not throw: run its body through the handler guard.
  std::function<void(const std::vector<Message>& messages)> OnMessages;

  // The port actually listened on (0 when not listening); for tests with Port 0.
  uint16_t BoundPort() const;
  // Number of live connections; for tests.
  int LiveConnections() const;

  // A connection that has not delivered its message, or has not closed after the reply,
  // within this limit is closed. Tests shorten it.
  void SetIdleLimitMs(int ms);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace intake
