#include "intake/connection.h"

#include <arpa/inet.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "intake/wire.h"
#include "net/socket_error.h"

namespace intake {
namespace {

using Clock = std::chrono::steady_clock;

// Reads the one message, never past its end. The parser and its buffers end here, so a
// connection that awaits its sender's close holds no message data.
std::optional<Message> ReadMessage(net::Socket& socket, Clock::time_point deadline,
                                   ConnectionStage* stage) {
  MessageParser parser;
  char buf[2048];
  try {
    while (parser.state() == MessageParser::State::kNeedMore) {
      const auto left = net::MillisUntil(deadline);
      if (left.count() <= 0) return std::nullopt;
      const size_t n = socket.Read(buf, std::min(parser.Wanted(), sizeof buf), left);
      if (n == 0) {
        parser.EndOfInput();
      } else {
        if (stage && !stage->Heard()) return std::nullopt;
        parser.Feed(std::string_view(buf, n));
      }
    }
  } catch (const net::ESockError&) {
    return std::nullopt;
  }
  if (parser.state() != MessageParser::State::kComplete) return std::nullopt;
  return Message{parser.TakeFrom(), parser.TakeMsg()};
}

// The peer's address as text: `known` or the socket's; empty when the socket no
// longer knows it.
std::string PeerText(const net::Socket& socket, const std::string* known) {
  if (known) return *known;
  const std::optional<net::Address> peer = socket.PeerEndpointIfAny();
  return peer ? peer->Text() : std::string();
}

bool SendReply(net::Socket& socket, net::Millis limit) {
  try {
    socket.SendAll(kReply, limit);
    return true;
  } catch (const net::ESockError&) {
    return false;
  }
}

// A message's place in the hand-over, settled when it goes out of scope if not before: dropped
// as not replied when an error leaves the serving, since every later message waits behind a
// place left open.
class HandOverPlace {
 public:
  HandOverPlace(HandOver& hand_over, std::optional<HandOver::Ticket> ticket)
      : hand_over_(hand_over), open_(ticket.has_value()), ticket_(ticket.value_or(0)) {}
  ~HandOverPlace() { Settle(false); }
  HandOverPlace(const HandOverPlace&) = delete;
  HandOverPlace& operator=(const HandOverPlace&) = delete;

  void Settle(bool replied) {
    if (open_) hand_over_.Finish(ticket_, replied);
    open_ = false;
  }

 private:
  HandOver& hand_over_;
  bool open_;  // reserved and not yet settled
  HandOver::Ticket ticket_;
};

}  // namespace

void ServeConnection(net::Socket& socket, HandOver& hand_over, const ServeOptions& options) {
  std::optional<Message> message =
      ReadMessage(socket, options.accepted + options.message_time, options.stage);
  if (!message) return;
  message->PeerAddress = PeerText(socket, options.peer);
  if (options.stage && !options.stage->Move(Stage::kReading, Stage::kDelivering)) return;
  const std::string text = options.after_reply_attempt ? message->text : std::string();
  const std::optional<HandOver::Ticket> ticket = hand_over.Reserve(std::move(*message));
  // Closed, or not stored: no reply, since an OK promises that the message is kept.
  if (!ticket) return;
  HandOverPlace place(hand_over, ticket);
  if (!hand_over.AwaitCommit(*ticket)) return;
  const bool replied = SendReply(socket, options.message_time);
  if (options.after_reply_attempt) options.after_reply_attempt(text);
  place.Settle(replied);
  if (!replied) return;
  if (options.stage) options.stage->Move(Stage::kDelivering, Stage::kAwaitingClose);
  socket.AwaitPeerClose(options.close_wait);
}

}  // namespace intake
