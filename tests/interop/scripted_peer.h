// A one-connection line server on 127.0.0.1 for the scheduler's runs over sockets: it sends a
// greeting, answers each received line from a callback, waiting a set delay before each answer,
// and records the lines. Plain blocking sockets on its own thread; every wait is bounded.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/socket.h"

namespace interop_test {

struct PeerReply {
  std::string bytes;   // sent as they are; empty: nothing
  bool close = false;  // close the connection after sending
};

class ScriptedPeer {
 public:
  using Answer = std::function<PeerReply(const std::string& line)>;  // line without CR LF

  ScriptedPeer(std::string greeting, Answer answer,
               std::chrono::milliseconds delay = std::chrono::milliseconds(0));
  ~ScriptedPeer();
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  uint16_t Port() const { return port_; }
  std::vector<std::string> Lines() const;

 private:
  void Run();
  void Serve(int fd);

  std::string greeting_;
  Answer answer_;
  std::chrono::milliseconds delay_;
  net::Socket listener_;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  std::thread thread_;
};

}  // namespace interop_test
