// What the accepting threads share with the message server. They
// hold it by shared_ptr, so that a thread that outlives the server's bounded wait at exit still
// touches valid memory.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "intake/hand_over.h"
#include "intake/listener_limits.h"
#include "intake/live_connections.h"

namespace intake {

struct ServingState {
  explicit ServingState(std::function<void()> wake) : hand_over(std::move(wake)) {}

  // The server's limits; may change at any moment (tests shorten them).
  void SetLimits(const ListenerLimits& limits) {
    connections = limits.connections;
    per_address = limits.per_address;
    message_ms = limits.message_time.count();
    close_wait_ms = limits.close_wait.count();
  }

  HandOver hand_over;
  LiveConnections live;
  std::atomic<size_t> connections{1024};
  std::atomic<size_t> per_address{64};
  std::atomic<int64_t> message_ms{30000};
  std::atomic<int64_t> close_wait_ms{120000};
  // See MessageServer::Options; set before the first connection.
  std::function<void(const std::string&)> after_reply_attempt;
};

}  // namespace intake
