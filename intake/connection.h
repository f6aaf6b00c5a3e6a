// Serving one accepted connection on a thread of its own: reading the message, the reply, the
// hand-over to the user-interface thread in arrival order, and the wait for the sender's close.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "intake/eviction.h"
#include "intake/listener_limits.h"

namespace intake {

// Held while a connection is accepted, its thread created and it is entered in a live list,
// and while a finished connection is removed and destroyed.
extern std::mutex g_serve_lock;

// A message takes its place in the hand-over order when it is complete, before the reply goes
// out: a sender that waits for the reply and then sends its next message on a new connection
// must see its messages queued in that order, however the threads are scheduled.
struct HandOverItem {
  enum class State { kPending, kReady, kCancelled };
  std::string from;
  std::string msg;
  State state = State::kPending;
};

struct Connection {
  using Clock = std::chrono::steady_clock;
  int fd = -1;  // closed by its thread under live_lock, so a shutdown there never misses
  uint32_t address = 0;
  Clock::time_point accepted;
  std::atomic<bool> cancelled{false};
  // Moved on by its thread (reading, delivering, awaiting close) and, to give it up, by the
  // listener (reading or awaiting close to closing); a delivering one is never given up.
  std::atomic<Stage> stage{Stage::kReading};
  std::atomic<Clock::rep> since{0};  // of the stage: the accept, then the reply
  std::list<std::unique_ptr<Connection>>::iterator self;

  // Moves from `from` to `to` unless the other side moved it first.
  bool MoveStage(Stage from, Stage to) { return stage.compare_exchange_strong(from, to); }
};

// What connection threads share with the server. Threads hold it by shared_ptr, so a thread
// that outlives the server's bounded wait at exit still touches valid memory.
struct ListenerState {
  std::mutex live_lock;  // taken inside g_serve_lock to add and remove, alone to cancel all
  std::condition_variable live_changed;
  std::list<std::unique_ptr<Connection>> live;
  std::unordered_map<uint32_t, size_t> live_per_address;  // guarded by live_lock
  // Set by the listener when it waits for a place; the next removal then writes slot_fd.
  bool accept_waiting = false;  // guarded by live_lock
  int slot_fd = -1;

  std::mutex queue_lock;
  std::deque<std::shared_ptr<HandOverItem>> queue;
  bool wake_armed = false;  // a wake is on its way and no drain has run since
  // Woken when an item becomes ready or cancelled; -1 once the server is going away. Guarded by
  // queue_lock. Only the user-interface thread touches Qt objects, so threads wake it through
  // the kernel rather than by posting events.
  int wake_fd = -1;

  // Read by connection threads; written before listening and by tests.
  std::atomic<int64_t> message_ms{30000};
  std::atomic<int64_t> close_wait_ms{120000};

  // Threads that served a connection wait a moment for the next one, so that a stream of short
  // connections does not pay for creating a thread each (most of a message's cost otherwise).
  // Each open connection still has a thread of its own; there are never more threads than
  // max_threads.
  std::mutex pool_lock;
  std::condition_variable pool_wake;
  std::deque<struct ThreadArg*> pool_work;  // not yet taken by a thread
  int pool_waiting = 0;                     // threads waiting for work
  int pool_threads = 0;                     // threads alive
  int max_threads = 1024;
  bool pool_closing = false;
  std::function<void(const std::string&)> after_reply;  // tests only; guarded by queue_lock
};

struct ThreadArg {
  std::shared_ptr<ListenerState> shared;
  Connection* conn;
};

// Starts serving a connection on a thread of its own: one that finished its last connection a
// moment ago and waits for the next, or a new one. Takes the ThreadArg; false when no thread
// could be had (the caller then still owns it).
bool StartConnectionThread(ThreadArg* arg);

// Ends the waiting of finished threads (at exit); they end at once.
void CloseThreadPool(ListenerState& s);

}  // namespace intake
