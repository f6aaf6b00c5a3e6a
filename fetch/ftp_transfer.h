// What the download queue needs of an FTP client: the members it sets for each attempt, the
// three operations of an attempt and the events it binds. The queue holds this, never the
// concrete client, so its tests drive it with a fake. Header only, so a target that uses it
// links no socket code. Which ends are events and which throw, and what the queue records for
// each: docs/errors.md.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace fetch {

class FtpTransfer {
 public:
  FtpTransfer() = default;
  virtual ~FtpTransfer() = default;
  FtpTransfer(const FtpTransfer&) = delete;
  FtpTransfer& operator=(const FtpTransfer&) = delete;

  // Set for each attempt, before Connect.
  std::string Host;
  std::string UserID;
  std::string Password;

  // Set by the client: why the last OnFailure came, when no reply of the server tells: the data
  // ended short of the size the server announced. Empty otherwise; cleared when Connect starts.
  std::string FailureCause;

  // Events, called on the caller's thread from inside Connect, Download and Disconnect. The
  // first one that records an outcome is the attempt's only one; OnAuthenticationNeeded records
  // none when its handler names a user. A Handled argument is false on entry; set by OnFailure
  // it keeps the failure from leaving Download as an error, elsewhere it changes nothing.
  std::function<void(bool& Handled)> OnInvalidHost;
  std::function<void()> OnConnectionFailed;
  std::function<void(uint16_t Errno, const std::string& Errmsg)> OnError;
  std::function<void(bool& Handled)> OnAuthenticationNeeded;
  std::function<void(bool& Handled)> OnFailure;
  std::function<void()> OnSuccess;

  // Opens the control connection to Host and logs in; starts a new attempt. After a failure
  // it has recorded, it raises an error, unless the failure came from OnAuthenticationNeeded.
  virtual void Connect() = 0;
  // Receives RemotePath into LocalName in the current directory; does nothing once the attempt
  // has its outcome.
  virtual void Download(const std::string& RemotePath, const std::string& LocalName) = 0;
  // Ends the control connection (QUIT, errors ignored). Harmless when closed and from inside the
  // events.
  virtual void Disconnect() = 0;
  // Ends the attempt in progress at once, also from a handler that its waits run; it ends with
  // an outcome event or an error. Harmless when idle.
  virtual void Abort() = 0;
};

}  // namespace fetch
