#include "net/exchange.h"

#include <cerrno>
#include <cstring>

#include "net/socket.h"
#include "net/socket_error.h"

namespace net {
namespace {

// The reply as far as it came; a socket error or time-out while reading ends it there.
std::string ReadReply(Socket& socket, size_t reply_size, Millis limit) {
  std::string reply;
  char buf[4096];
  try {
    while (reply.size() < reply_size) {
      const size_t n = socket.Read(buf, std::min(sizeof buf, reply_size - reply.size()), limit);
      if (n == 0) break;
      reply.append(buf, n);
    }
  } catch (const ESockError&) {
  }
  return reply;
}

}  // namespace

ExchangeResult Exchange(in_addr addr, uint16_t port, std::string_view request, size_t reply_size,
                        Millis limit, Waiter& waiter) {
  Socket socket(waiter);
  ExchangeResult result;
  try {
    if (socket.Connect(addr, port, limit) != Socket::ConnectResult::kConnected) {
      result.error = std::strerror(socket.ConnectErrno());
      return result;
    }
    socket.SendAll(request, limit);
  } catch (const ESockError& e) {
    result.error = SocketErrorMessage(e.Code());
    return result;
  }
  result.reply = ReadReply(socket, reply_size, limit);
  return result;
}

}  // namespace net
