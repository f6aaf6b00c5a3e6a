// HTTP/1.0 client: one transfer per Get(), reply body streamed into a file of the current
// directory, outcome reported through events. User-interface thread only; not re-entrant.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "net/socket.h"

namespace fetch {

class HttpClient {
 public:
  // Every wait of a transfer goes through `waiter`, which must outlive the client.
  explicit HttpClient(net::Waiter& waiter = net::PollWaiter());
  ~HttpClient();

  // Set before each transfer. Host is replaced by the host that Get reads from the URL.
  std::string Host;
  std::string Body;  // bare file name in the current directory that receives the reply body

  std::string LocalProgram = "Skelmer";
  std::string LocalMailAddress = "skelmer@localhost.invalid";

  // Outcome events, called on the user-interface thread from inside Get. OnSuccess and
  // OnFailure run after the body file was closed and before Get closes the connection.
  std::function<void()> OnSuccess;
  std::function<void()> OnFailure;
  std::function<void(bool& Handled)> OnInvalidHost;
  // Called after each piece of the body is written, with the local file name and the bytes
  // written to it so far in this request. Records nothing; for the progress display only.
  std::function<void(const std::string& name, uint64_t received)> OnProgress;

  // Runs the whole transfer (redirects included) and returns when it has ended. Every end
  // other than an outcome event throws core::Error (net::ESockError for socket errors).
  void Get(const std::string& url);

  // Closes the connection if one is open. Harmless when idle or inside the client's events.
  void Disconnect();

  // True while Get runs (also after an outcome, during the second lookup).
  bool Busy() const { return busy_; }

  // Limits; tests shorten them.
  net::Millis ConnectTimeout{60000};
  net::Millis ReadTimeout{60000};
  int MaxRedirects = 20;

 private:
  bool busy_ = false;
  net::Waiter& waiter_;
  net::Socket socket_;
  std::string cookie_;  // kept cookie, with the host whose reply set it
  std::string cookie_host_;
};

}  // namespace fetch
