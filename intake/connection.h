// Serving one accepted connection on a thread of its own: reading the message, the reply, the
// hand-over to the user-interface thread in arrival order, and the wait for the sender's close.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>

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
  int fd = -1;
  std::atomic<bool> cancelled{false};
  std::list<std::unique_ptr<Connection>>::iterator self;
};

// What connection threads share with the server. Threads hold it by shared_ptr, so a thread
// that outlives the server's bounded wait at exit still touches valid memory.
struct ListenerState {
  std::mutex live_lock;  // taken inside g_serve_lock to add and remove, alone to cancel all
  std::condition_variable live_changed;
  std::list<std::unique_ptr<Connection>> live;

  std::mutex queue_lock;
  std::deque<std::shared_ptr<HandOverItem>> queue;
  bool wake_armed = false;  // a wake is on its way and no drain has run since
  // Woken when an item becomes ready or cancelled; -1 once the server is going away. Guarded by
  // queue_lock. Only the user-interface thread touches Qt objects, so threads wake it through
  // the kernel rather than by posting events.
  int wake_fd = -1;

  std::atomic<int> idle_limit_ms{120000};

  // Threads that served a connection wait a moment for the next one, so that a stream of short
  // connections does not pay for creating a thread each (most of a message's cost otherwise).
  // Each open connection still has a thread of its own.
  std::mutex pool_lock;
  std::condition_variable pool_wake;
  std::deque<struct ThreadArg*> pool_work;  // handed to a waiting thread, not yet taken
  int pool_idle = 0;                        // threads waiting and not yet given work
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
