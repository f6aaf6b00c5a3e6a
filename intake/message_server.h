// The message listener: threads that each accept a connection and serve it
// (intake/accepting_threads.h); received messages are handed to the user-interface thread in
// order, in batches. It keeps within its ListenerLimits: at the cap it closes a
// connection to make room for the new one (intake/eviction.h). Create, use and destroy it on
// the user-interface thread; it needs a Qt event loop.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "intake/hand_over.h"
#include "intake/listener_limits.h"
#include "intake/message.h"

namespace intake {

// What the listener is doing, for the program's record.
struct ListenerState {
  enum class Kind {
    kListening,  // bound and listening
    kRetrying,   // binding, listening or starting its threads failed; it tries again every 2 s
    kStopped,    // Disconnect closed a listener that was listening or retrying
  };
  Kind kind = Kind::kListening;
  std::string address;  // 127.0.0.1 (the loopback addresses) or 0.0.0.0 (all addresses)
  uint16_t port = 0;    // the port listened on, or asked for
  std::string reason;   // why it failed, in the system's words (kRetrying)
};

class MessageServer {
 public:
  struct Options {
    // For tests: runs on a connection's thread right after the attempt to send its reply,
    // whether or not the reply went out.
    std::function<void(const std::string& text)> after_reply_attempt;
  };

  // Creates the listening socket (not yet bound). Throws core::Error
  // "Initializaton of windows sockets failed" when it cannot be created.
  explicit MessageServer(Options options = {});
  // Stops listening, shuts down every open connection and waits (a few seconds at most) for
  // their threads to end; hand-overs not yet delivered are dropped.
  ~MessageServer();

  int32_t Port = 6711;
  // Listen binds the loopback addresses only (127.0.0.1, and ::1 where the system has IPv6)
  // when set, else all local addresses of both families.
  bool LoopbackOnly = false;
  // Connections that may wait to be accepted; 1 to SOMAXCONN.
  int Backlog = 1;

  // Closes the listening socket and prepares a fresh one that is neither bound nor listening.
  void Disconnect();
  // Binds on Port (see LoopbackOnly), listens with Backlog and starts the accepting threads.
  // When a step fails (the port is held, descriptors or threads run out) it tries again every 2
  // seconds until it listens; OnState tells of the first failure, of a later one for another
  // reason, and of the listening. Throws core::ERangeError when Port lies outside 0 to 65535.
  void Listen();

  // Called on the user-interface thread with every message handed over since the last call, in
  // the order of hand-over; never with an empty batch. Hand-overs that arrive within about
  // 10 ms form one batch. Must not throw: run its body through the handler guard.
  std::function<void(const std::vector<Message>& messages)> OnMessages;

  // Called when the listener starts listening, fails to and begins its retries, or is stopped
  // by Disconnect. It may come from a thread other than the user-interface thread, and must be
  // safe to call from any; it must not throw and must not call back into the server.
  std::function<void(const ListenerState& state)> OnState;

  // Replies wait for commits from now on (HandOver::RequireCommit): a message is answered OK
  // only once the committer stored it, and without a reply when it cannot be. `waiting` is
  // called, on any thread and briefly, when messages come to wait; the committer then takes
  // them (TakeUncommitted) and settles them (Committed). Call before Listen.
  void RequireCommit(std::function<void()> waiting);
  HandOver::Uncommitted TakeUncommitted();
  void Committed(HandOver::Ticket upto, bool stored);
  // No commit comes any more (the committer ends): waiting messages get no reply.
  void EndCommits();

  // For producers in the program itself (the web view): hands `message` over exactly as a
  // sender's is, in the same order and batches, and returns true once it will be handed over
  // (stored first, with RequireCommit), false when it cannot be stored or the listener has
  // stopped. Any thread but the user-interface thread; blocks for one commit.
  bool Deliver(Message message);

  // The close request's first step: stops accepting, gives connections that are reading a
  // message up to `grace` to finish, shuts the rest down unanswered, waits (a few seconds at
  // most) for their threads, and hands every message still waiting over through OnMessages
  // before it returns. Afterwards nothing is accepted. User-interface thread.
  void Stop(std::chrono::milliseconds grace);

  // The port actually listened on (0 when not listening); for tests with Port 0.
  uint16_t BoundPort() const;
  // Number of connections open now; for tests.
  int OpenConnectionCount() const;

  // The budget and the time limits; ListenerLimits::ForThisProcess() at construction. Set
  // before Listen (tests shorten the times at any moment).
  void SetLimits(const ListenerLimits& limits);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace intake
