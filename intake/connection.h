// Serving one accepted connection, on the thread that calls it: read the one message, take its
// place in the hand-over, wait for its commit when one is required, reply, settle the
// hand-over, and wait for the sender's close. The server never closes first after its reply;
// the caller closes the socket afterwards.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "intake/connection_stage.h"
#include "intake/hand_over.h"
#include "net/socket.h"

namespace intake {

struct ServeOptions {
  // The whole message must have arrived within `message_time` of `accepted`; after the reply,
  // the wait for the sender's close ends after `close_wait`.
  std::chrono::steady_clock::time_point accepted = std::chrono::steady_clock::now();
  net::Millis message_time{30000};
  net::Millis close_wait{120000};
  // Moved on as the serving goes, when given; a connection given up (closing) hands nothing
  // over, and one whose message is complete is never given up before it is handed over.
  ConnectionStage* stage = nullptr;
  // The sender's address as text when the caller knows it; else the socket is asked.
  const std::string* peer = nullptr;
  // For tests: runs right after the attempt to send the reply, whether or not it went out,
  // before the hand-over settles.
  std::function<void(const std::string& text)> after_reply_attempt;
};

// An invalid length field, a message cut short, a socket error, the message's time, being
// given up, a closed hand-over or a commit that failed (HandOver::RequireCommit) end the
// connection without a reply and hand nothing over; with commits the reply waits for one. An error
// that leaves this call (a shortage, or one of after_reply_attempt) drops the message's place in
// the hand-over as not replied on its way, so that later messages never wait behind it. Bytes after
// the message are never read as a message, and no message data is held while the sender's close is
// awaited. `socket` waits through its own waiter (the poll kind on connection threads).
void ServeConnection(net::Socket& socket, HandOver& hand_over, const ServeOptions& options);

}  // namespace intake
