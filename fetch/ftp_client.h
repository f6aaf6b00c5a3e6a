// FTP client (RFC 959), active mode: one control connection per attempt, one outcome per
// attempt, the file streamed into the current directory. User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/errors.h"
#include "fetch/ftp_reply.h"
#include "fetch/ftp_transfer.h"
#include "net/socket.h"

namespace fetch {

// A refusal on the protocol level; its text is the server's reply line with its line end.
class FTPException : public core::Error {
 public:
  explicit FTPException(const std::string& reply_line) : core::Error(reply_line) {}
};

class FtpClient : public FtpTransfer {
 public:
  // Every wait of an attempt goes through `waiter`, which must outlive the client.
  explicit FtpClient(net::Waiter& waiter = net::PollWaiter());
  ~FtpClient() override;

  uint16_t Port = 21;

  // Called after each piece of the body is written, with the local file name, the bytes
  // written to it so far in this request and the size the RETR reply announced (AnnouncedSize;
  // 0: none). Records nothing; for the progress display only.
  std::function<void(const std::string& name, uint64_t received, uint64_t total)> OnProgress;

  // The events run on the user-interface thread, from inside these three.
  // Opens the control connection to Host:Port and logs in. Starts a new attempt.
  void Connect() override;
  // Sets up the data connection, receives RemotePath into LocalName, reads the completion.
  void Download(const std::string& RemotePath, const std::string& LocalName) override;
  // Sends QUIT (errors ignored) and closes the control connection. Harmless when closed.
  void Disconnect() override;

  // Ends the attempt in progress at once, also from a handler that its waits run: every
  // connection closes without QUIT, and the attempt ends as after a reset, with OnError 10053
  // (OnFailure while it waits for the data connection); the partial file stays. Harmless when
  // idle.
  void Abort();

  bool Busy() const { return busy_; }

  // Limit of every wait; tests shorten it. A reply, or the data, that brings fewer than 1 KiB in
  // any span of TimeOut ends as a silent one does (net::ProgressLimit).
  net::Millis TimeOut{60000};

 private:
  // How a command or a reply wait on the control connection ended.
  enum class Io { kOk, kClosed, kTimedOut, kSocketError, kBadReply, kBadCommand };

  Io Send(const std::string& line);
  Io ReadReply(FtpReply& reply);
  // A login step: sends `command` (none for the greeting) and reads the reply. Any end other
  // than a reply records the outcome, ends the connection and throws.
  void LoginExchange(const std::string& command, FtpReply& reply);
  [[noreturn]] void LoginRefused(const FtpReply& reply);
  // A download step: false when the attempt ended there (outcome recorded).
  bool DownloadExchange(const std::string& command, FtpReply& reply);
  bool AcceptDataConnection();
  void ReceiveInto(const std::string& local_name, uint64_t total);

  // The outcome events. Each records the outcome before its handler runs, because the
  // handlers end the connection from inside the event.
  void RaiseConnectionFailed();
  void RaiseError(int code);
  void RaiseFailure(const std::string& text);
  void RaiseSuccess();
  void EndAttempt();  // step 14 after an outcome; harmless when a handler did it already
  bool Ended() const { return outcome_recorded_ || !control_.IsOpen(); }

  bool busy_ = false;
  bool outcome_recorded_ = false;
  bool quitting_ = false;
  int last_error_ = 0;  // Windows Sockets number of the last kSocketError
  net::Waiter& waiter_;
  net::Socket control_;
  net::Socket listener_;
  net::Socket data_;
  FtpReplyReader reader_;
  std::string buffer_;  // one read's worth, reused
};

}  // namespace fetch
