// The listener's threads. Each accepts a connection for itself from the listening sockets all of
// them share, blocking in the kernel, which wakes one of them for each connection, and serves
// it on the spot: no connection passes from thread to thread. A connection taken is admitted
// within the caps under the live connections' lock (intake/live_connections.h): at a cap it
// takes the place of the one the eviction rule picks, or is closed when none may go; it never
// waits for room. A thread that takes a connection while no other waits at its socket starts
// one more first, so that connections keep being taken while it serves; once served, a thread
// goes back to accepting, or ends when plenty wait already; threads beyond the first two end
// after a second without a connection (see AcceptingThreads::kQuiet). A shortage of descriptors or
// memory met while accepting pauses that thread for 100 ms; the connection stays pending. An error
// that leaves the serving ends that connection alone, with a line on standard error ("Skelmer:
// a connection ended: " and the error's text). Start and Close are called from one thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/answer.h"
#include "intake/serving_state.h"
#include "net/socket.h"

namespace intake {

struct AcceptSession;

class AcceptingThreads {
 public:
  explicit AcceptingThreads(std::shared_ptr<ServingState> state);
  ~AcceptingThreads();  // Close
  AcceptingThreads(const AcceptingThreads&) = delete;
  AcceptingThreads& operator=(const AcceptingThreads&) = delete;

  // How long a thread waits in accept before it looks whether it is one too many.
  static constexpr net::Millis kQuiet{1000};

  // Starts accepting on each of `doors`: listening sockets made blocking with kQuiet as their
  // limit, which stay open until Close has returned. Done once threads accept at every door;
  // else why not, in the system's words for the thread that could not be started, and none
  // accepts.
  core::Answer<> Start(const std::vector<net::Socket*>& doors);
  // Every thread leaves its accept, and none touches a door after this returns; connections
  // being served go on to their end on their threads. Harmless when not open.
  void Close();

  // Threads waiting in accept now, at every door; for tests.
  int Waiting() const;

 private:
  const std::shared_ptr<ServingState> state_;
  std::shared_ptr<AcceptSession> session_;  // shared with its threads, which may outlive Close
};

}  // namespace intake
