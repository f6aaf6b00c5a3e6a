// One request and its reply on a connection of its own, for short-lived clients such as the
// sender tool.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "net/waiter.h"

namespace net {

struct ExchangeResult {
  std::string reply;  // as much of the reply as came before the peer closed or the limit passed
  std::string error;  // why the request did not go out (connect or send failed); "" when it did
};

// Connects to addr:port, sends `request` whole, then reads until `reply_size` bytes, the peer's
// close, an error or `limit` without progress. Each step waits at most `limit`. Never throws a
// socket error: it ends up in the result.
ExchangeResult Exchange(in_addr addr, uint16_t port, std::string_view request, size_t reply_size,
                        Millis limit, Waiter& waiter = PollWaiter());

}  // namespace net
