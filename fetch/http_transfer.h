// What the download queue needs of an HTTP client: the members it sets, the one operation that
// runs a transfer, the one that ends its connection, and the outcome events it binds. The queue
// holds this, never the concrete client, so its tests drive it with a fake. Header only, so a
// target that uses it links no socket code. Which ends are events and which throw, and what the
// queue records for each: docs/errors.md.
#pragma once

#include <functional>
#include <string>

namespace fetch {

class HttpTransfer {
 public:
  HttpTransfer() = default;
  virtual ~HttpTransfer() = default;
  HttpTransfer(const HttpTransfer&) = delete;
  HttpTransfer& operator=(const HttpTransfer&) = delete;

  // Set before each transfer. Host is replaced by the host that Get reads from the URL.
  std::string Host;
  std::string Body;  // bare file name in the current directory that receives the reply body

  // Whether https URLs are fetched (over TLS); off, they are refused as ever. Set once, before
  // the first transfer.
  bool Https = false;

  // Why the last OnFailure came, when no reply status caused it: the TLS failure's short text
  // ("TLS: certificate has expired"). Empty when a status did. Set before OnFailure runs.
  std::string FailureCause;

  // Outcome events, at most one per transfer, called on the caller's thread from inside Get.
  // OnSuccess and OnFailure run after the body file was closed and before Get closes the
  // connection. OnInvalidHost gets Handled false; a handler that sets it lets Get look the host
  // up once more.
  std::function<void()> OnSuccess;
  std::function<void()> OnFailure;
  std::function<void(bool& Handled)> OnInvalidHost;

  // Runs the whole transfer of `url` and returns when it has ended. Every end other than an
  // outcome event is an error (core::Error) that leaves Get; one may also follow the invalid-host
  // outcome. Not re-entrant.
  virtual void Get(const std::string& url) = 0;

  // Closes the connection if one is open. Harmless when idle and from inside the events.
  virtual void Disconnect() = 0;

  // Ends the transfer in progress at once, also from a handler that its waits run; Get then
  // leaves with an error or an outcome event. Harmless when idle.
  virtual void Abort() = 0;
};

}  // namespace fetch
