// Serving one accepted connection, on the thread that calls it: read the one message, take its
// place in the hand-over, reply, settle the hand-over, and wait for the sender's close. The
// server never closes first after its reply; the caller closes the socket afterwards.
#pragma once

#include <functional>
#include <string>

#include "intake/hand_over.h"
#include "net/socket.h"

namespace intake {

struct ServeOptions {
  // Reading the message, and then waiting for the sender's close, each end after this long.
  net::Millis idle_limit{120000};
  // For tests: runs right after the reply was sent (or failed), before the hand-over settles.
  std::function<void(const std::string& text)> after_reply;
};

// An invalid length field, a message cut short, a socket error or the idle limit end the
// connection without a reply and hand nothing over. Bytes after the message are never read
// as a message. `socket` waits through its own waiter (the poll kind on connection threads).
void ServeConnection(net::Socket& socket, HandOver& hand_over, const ServeOptions& options);

}  // namespace intake
