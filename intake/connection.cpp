#include "intake/connection.h"

#include <algorithm>
#include <chrono>

#include "intake/wire.h"
#include "net/socket_error.h"

namespace intake {
namespace {

using Clock = std::chrono::steady_clock;

// Reads the one message, never past its end; true with the parser complete.
bool ReadMessage(net::Socket& socket, MessageParser& parser, Clock::time_point deadline) {
  char buf[8192];
  try {
    while (parser.state() == MessageParser::State::kNeedMore) {
      const auto left = std::chrono::ceil<net::Millis>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      const size_t n = socket.Read(buf, std::min(parser.Wanted(), sizeof buf), left);
      if (n == 0) {
        parser.EndOfInput();
      } else {
        parser.Feed(std::string_view(buf, n));
      }
    }
  } catch (const net::ESockError&) {
    return false;
  }
  return parser.state() == MessageParser::State::kComplete;
}

bool SendReply(net::Socket& socket, net::Millis limit) {
  try {
    socket.SendAll(kReply, limit);
    return true;
  } catch (const net::ESockError&) {
    return false;
  }
}

}  // namespace

void ServeConnection(net::Socket& socket, HandOver& hand_over, const ServeOptions& options) {
  const auto deadline = Clock::now() + options.idle_limit;
  MessageParser parser;
  if (!ReadMessage(socket, parser, deadline)) return;
  const std::optional<HandOver::Ticket> ticket =
      hand_over.Reserve(Message{parser.From(), parser.Msg()});
  const auto left = std::chrono::ceil<net::Millis>(deadline - Clock::now());
  const bool replied = SendReply(socket, std::max(left, net::Millis(0)));
  if (options.after_reply) options.after_reply(parser.Msg());
  if (ticket) hand_over.Finish(*ticket, replied);
  if (replied) socket.AwaitPeerClose(options.idle_limit);
}

}  // namespace intake
