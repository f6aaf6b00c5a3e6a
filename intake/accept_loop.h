// The listener's own thread: it accepts connections, keeps within the caps (making room by the
// eviction rule, intake/eviction.h) and starts each connection on a thread of the pool. So no
// stream of connections, however fast, holds up the user-interface thread, which only receives
// the batches of complete messages. A shortage of descriptors or memory, met while accepting or
// starting a connection, pauses the accepting for a moment or until a connection ends; it never
// ends the thread. A connection's entry in the live connections goes when its serving ends,
// however it ends, or at once when no thread could be had for it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

#include "core/unique_fd.h"
#include "intake/serving_state.h"
#include "intake/thread_pool.h"
#include "net/socket.h"

namespace intake {

class AcceptLoop {
 public:
  // Starts the thread on `listener`, which listens already. `listener`, `pool` and `room_fd`
  // (an eventfd that the state's room_made signals) must outlive this object.
  AcceptLoop(net::Socket& listener, std::shared_ptr<ServingState> state, ThreadPool& pool,
             int room_fd);
  // Stops the thread and waits for it; connections it started go on.
  ~AcceptLoop();
  AcceptLoop(const AcceptLoop&) = delete;
  AcceptLoop& operator=(const AcceptLoop&) = delete;

 private:
  using Clock = std::chrono::steady_clock;

  void Run();
  void PauseForRoom();
  bool WaitForWork();
  void AcceptAll();
  bool MakeRoom();
  bool Pending() const;
  void StartConnection(net::Socket connection, uint32_t address);

  net::Socket& listener_;
  const std::shared_ptr<ServingState> state_;
  ThreadPool& pool_;
  const int room_fd_;
  core::UniqueFd stop_fd_;
  std::atomic<bool> stopping_{false};
  Clock::time_point paused_until_{};  // listener thread only: no accepting before this
  std::thread thread_;
};

}  // namespace intake
