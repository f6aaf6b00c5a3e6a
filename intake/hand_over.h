// The ordered hand-over of received messages from connection threads to the user-interface
// thread. A message takes its place when it is complete, before its reply goes out (Reserve):
// a sender that waits for the reply and then sends its next message on a new connection must
// see its messages handed over in that order, however the threads are scheduled. It becomes
// ready once the reply went out, or is dropped when the reply could not be sent (Finish). Drain
// takes, in order, every settled message in front of the first one still waiting for its reply.
//
// With RequireCommit, every message is committed (stored for good by a committer, in order of
// reservation, many at once) before its reply: a connection waits for that (AwaitCommit) and
// replies only when it worked. A committed message is handed over whether or not its reply then
// reached the sender, since it is stored; one that could not be committed is dropped.
// Thread-safe; knows neither sockets nor Qt.
#pragma once

#include <condition_variable>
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
  // Takes the ready messages in front of the first unsettled one, in order, at most `most` of
  // them; dropped ones in between go too. Re-arms the wake.
  std::vector<Message> Drain(size_t most = SIZE_MAX) EXCLUDES(mutex_);
  // Drops every message not yet drained; later Reserve gives nullopt, nothing wakes again and
  // every wait for a commit ends as not stored.
  void Close() EXCLUDES(mutex_);

  // From now on (call before the first Reserve) replies wait for commits. `waiting` is called
  // when a message comes to wait for a commit and none waited since the last TakeUncommitted;
  // it runs under the lock like `wake`, and must be short and not call back.
  void RequireCommit(std::function<void()> waiting) EXCLUDES(mutex_);
  // For the committer: the messages waiting for a commit, in order, and the ticket after the
  // last of them, to pass to Committed.
  struct Uncommitted {
    std::vector<Message> messages;
    Ticket upto = 0;
  };
  Uncommitted TakeUncommitted() EXCLUDES(mutex_);
  // Every message taken before `upto` is stored (or not, when `stored` is false).
  void Committed(Ticket upto, bool stored) EXCLUDES(mutex_);
  // No commit comes any more: waiting messages are not stored, and later ones are not either.
  void EndCommits() EXCLUDES(mutex_);
  // Blocks until the message of `ticket` is committed (true) or cannot be (false: not stored,
  // commits ended, or closed). True at once without RequireCommit.
  bool AwaitCommit(Ticket ticket) EXCLUDES(mutex_);

  // For producers in the program itself: hands `message` over as a connection does (Reserve,
  // AwaitCommit, Finish) and returns whether it will be handed over: true once it is stored
  // (with RequireCommit) or queued, false when it cannot be stored or the hand-over is closed.
  // Blocks for one commit; call it off the thread that drains.
  bool Deliver(Message message) EXCLUDES(mutex_);

 private:
  enum class State { kPending, kReady, kDropped };
  enum class Commit { kNone, kWaiting, kTaken, kStored, kFailed };
  struct Item {
    Message message;
    State state = State::kPending;
    Commit commit = Commit::kNone;
    // The connection waiting for this message's commit: woken alone, not with every other.
    std::condition_variable_any* waiter = nullptr;
  };

  Item* Find(Ticket ticket) REQUIRES(mutex_);
  // A settled message whose commit, if any, is over.
  static bool Drainable(const Item& item);
  void WakeLocked() REQUIRES(mutex_);
  static void WakeWaiter(Item& item);

  const std::function<void()> wake_;
  core::Mutex mutex_;
  std::function<void()> waiting_ GUARDED_BY(mutex_);
  std::deque<Item> items_ GUARDED_BY(mutex_);
  Ticket first_ GUARDED_BY(mutex_) = 0;    // ticket of items_.front()
  Ticket taken_ GUARDED_BY(mutex_) = 0;    // the next ticket for TakeUncommitted
  bool woken_ GUARDED_BY(mutex_) = false;  // a wake went out and no drain has run since
  bool told_waiting_ GUARDED_BY(mutex_) = false;
  bool commit_required_ GUARDED_BY(mutex_) = false;
  bool commits_ended_ GUARDED_BY(mutex_) = false;
  bool closed_ GUARDED_BY(mutex_) = false;
};

}  // namespace intake
