// The ordered hand-over of received messages from connection threads to the user-interface
// thread. A message takes its place when it is complete, before its reply goes out (Reserve):
// a sender that waits for the reply and then sends its next message on a new connection must
// see its messages handed over in that order, however the threads are scheduled. It becomes
// ready once the reply went out, or is dropped when the reply could not be sent (Finish). Drain
// takes, in order, every settled message in front of the first one still waiting for its reply.
// Thread-safe; knows neither sockets nor Qt.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "core/thread_annotations.h"
#include "intake/message.h"

namespace intake {

class HandOver {
 public:
  using Ticket = uint64_t;

  // `wake` is called when a Finish settles a message and no wake has been called since the
  // last Drain: the drainer should drain soon. It runs under the hand-over's lock, so that it
  // never runs after Close has returned; it must be short and must not call back.
  explicit HandOver(std::function<void()> wake);

  // Queues the message at the end; nullopt once closed.
  std::optional<Ticket> Reserve(Message message) EXCLUDES(mutex_);
  // Settles a reserved message: ready to hand over when `replied`, dropped otherwise. Unknown
  // tickets (drained or closed since) are ignored.
  void Finish(Ticket ticket, bool replied) EXCLUDES(mutex_);
  // Takes the ready messages in front of the first unsettled one, in order; dropped ones in
  // between go too. Re-arms the wake.
  std::vector<Message> Drain() EXCLUDES(mutex_);
  // Drops every message not yet drained; later Reserve gives nullopt and nothing wakes again.
  void Close() EXCLUDES(mutex_);

 private:
  enum class State { kPending, kReady, kDropped };
  struct Item {
    Message message;
    State state = State::kPending;
  };

  const std::function<void()> wake_;
  core::Mutex mutex_;
  std::deque<Item> items_ GUARDED_BY(mutex_);
  Ticket first_ GUARDED_BY(mutex_) = 0;    // ticket of items_.front()
  bool woken_ GUARDED_BY(mutex_) = false;  // a wake went out and no drain has run since
  bool closed_ GUARDED_BY(mutex_) = false;
};

}  // namespace intake
