// Socket errors as the Windows Sockets numbers and texts that the program reports.
#pragma once

#include <string>

#include "core/errors.h"

namespace net {

// The Windows Sockets numbers that the program raises itself, by name.
inline constexpr int kWsaNotSocket = 10038;     // a socket closed or never opened
inline constexpr int kWsaConnAborted = 10053;   // ended by an abort of this side
inline constexpr int kWsaConnReset = 10054;     // reset by the peer
inline constexpr int kWsaNotConnected = 10057;  // used before it was connected
inline constexpr int kWsaTimedOut = 10060;      // no progress within the limit

// Windows Sockets number for an errno (ECONNRESET -> 10054, ...). EINTR is never passed here.
int WinsockCodeFromErrno(int err);

// "10054:Connection reset by peer", or "Unknown Error No. " and the number.
std::string SocketErrorText(int code);

// The message part alone ("Connection reset by peer"), or "Unknown Error No. N".
std::string SocketErrorMessage(int code);

// A socket-level error. Code() is the Windows Sockets number, or 0 for the component's own
// texts ("Null Remote Address", "Connection Failed", "Error creating Data Connection").
class ESockError : public core::Error {
 public:
  explicit ESockError(int code);                      // text: SocketErrorText(code)
  ESockError(const std::string& text, int code = 0);  // a fixed text
  int Code() const { return code_; }

 private:
  int code_;
};

// A wait that saw no progress within its limit. Code() is 10060 and the text that of 10060.
class ESockTimeout : public ESockError {
 public:
  ESockTimeout();
};

}  // namespace net
