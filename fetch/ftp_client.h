// FTP client (RFC 959), active mode: one control connection per attempt, one outcome per
// attempt, the file streamed into the download folder, replacing the file of its name only when
// the attempt succeeded. User-interface thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/errors.h"
#include "fetch/ftp_reply.h"
#include "fetch/ftp_transfer.h"
#include "fetch/local_file.h"
#include "net/abort_token.h"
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

  // The port of a Host without one of its own ("h:2121").
  uint16_t Port = 21;
  // The download folder, opened by this path at every attempt.
  std::string Folder = ".";

  // Called after each piece of the body is written, with the local file name, the bytes
  // written to it so far in this request and the size that the server announced when it opened
  // the transfer (0: none). Records nothing; for the progress display only.
  std::function<void(const std::string& name, uint64_t received, uint64_t total)> OnProgress;
  // Called when Download begins on the logged-in connection: from now on the client waits for
  // the server's replies and its data. For the progress display only.
  std::function<void()> OnConnected;

  // The events run on the user-interface thread, from inside these three.
  // Opens the control connection to Host (at Port unless Host names one) and logs in. Starts a
  // new attempt. A port that is no number, or none a socket can reach: OnConnectionFailed.
  void Connect() override;
  // Sets up the data connection, receives RemotePath into LocalName, reads the completion. Data
  // that ends short of the size the RETR reply announced fails (FailureCause tells by how much).
  void Download(const std::string& RemotePath, const std::string& LocalName) override;
  // Sends QUIT (errors ignored) and closes the control connection. Harmless when closed.
  void Disconnect() override;

  // Ends the attempt in progress at once, also from a handler that its waits run (the name
  // lookup's and the data connection's too), whatever step it is at: every connection closes
  // without QUIT, and the attempt ends as after a reset, with OnError 10053 (OnFailure while it
  // waits for the data connection), unless it had its outcome already. Harmless when idle.
  void Abort() override;

  bool Busy() const { return busy_; }

  // The first line of the last reply of the attempt, without its line end, cut to 256 bytes
  // ("425 Can't open data connection."), for the record; QUIT's answer does not count. Empty
  // before the first reply; cleared when Connect starts.
  const std::string& LastReply() const { return last_reply_; }

  // Limit of every wait, and of the whole greeting; tests shorten it. A reply, or the data, that
  // brings fewer than 1 KiB in any span of TimeOut ends as a silent one does (net::ProgressLimit).
  net::Millis TimeOut{60000};
  // Limit of sending QUIT and of the wait for its answer, which changes nothing (at most
  // TimeOut); tests shorten it.
  net::Millis QuitTimeOut{5000};

 private:
  // How a command or a reply wait on the control connection ended.
  enum class Io { kOk, kClosed, kTimedOut, kSocketError, kBadReply, kBadCommand };

  using Clock = std::chrono::steady_clock;

  // Steps 1 and 2: the address and the control connection.
  void OpenControl();
  // Steps 3 to 6: greeting and login; returns when logged in or the attempt has ended.
  void Login();

  // Control connection I/O. A send waits at most `limit`; a reply ends under the progress limit
  // of TimeOut, and never past `deadline`. A time-out, a socket error or the server's close
  // marks the connection broken.
  Io Send(const std::string& line, net::Millis limit);
  // Runs one call on the control connection and tells how it ended.
  template <typename Op>
  Io OnControl(Op op);
  Io ReadReply(FtpReply& reply, Clock::time_point deadline = Clock::time_point::max());
  Io Exchange(const std::string& command, FtpReply& reply);  // Send, then ReadReply
  // The greeting, after any preliminary 1xx replies, all within one TimeOut.
  Io ReadGreeting(FtpReply& reply);
  // A login step: sends `command` (none for the greeting) and reads the reply. Any end other
  // than a reply records the outcome, ends the connection and throws.
  void LoginExchange(const std::string& command, FtpReply& reply);
  [[noreturn]] void LoginRefused(const FtpReply& reply);
  // A download step: false when the attempt ended there (outcome recorded).
  bool DownloadExchange(const std::string& command, FtpReply& reply);
  // Records the outcome of a download step whose control I/O ended in `io` (not kOk).
  void RaiseDownloadIo(Io io);
  // Waits for the server's data connection and watches the control connection meanwhile. A
  // completion reply that comes first goes to `completion`. False when the attempt ended there.
  bool AcceptDataConnection(std::optional<FtpReply>& completion);
  // Sleeps until the server connects or speaks on the control connection (a reply buffered
  // already counts), and hears what it said. False when the attempt ended there.
  bool AwaitDataOrControl(Clock::time_point deadline, std::optional<FtpReply>& completion);
  // A reply during that wait: a refusal, a close or an error ends the attempt (false); a 1xx
  // reply is dropped; any other is the completion reply.
  bool HearControl(std::optional<FtpReply>& completion);
  // Creates `file` for `local_name` and moves the data into it; the caller commits it. The bytes
  // written to the file; an outcome is recorded where the data did not end well.
  uint64_t ReceiveInto(LocalFile& file, const std::string& local_name, uint64_t announced);
  void Quit();  // sends QUIT and waits a little for its answer

  // The outcome events. Each records the outcome before its handler runs, because the
  // handlers end the connection from inside the event.
  void RaiseConnectionFailed();
  void RaiseError(int code);
  void RaiseFailure(const std::string& text);
  void RaiseSuccess();
  void EndAttempt();  // step 14 after an outcome; harmless when a handler did it already
  // An aborted attempt that has no outcome yet gets the abort's: OnError 10053. True when the
  // attempt has ended (an outcome is recorded).
  bool Ended();

  // Where the attempt stands. An abort moves a running attempt to kAborted; the first outcome
  // event, or a handler's Disconnect from inside an event, to kOutcome. The sockets' state says
  // nothing about it: an abort closes them before any outcome is raised.
  enum class Attempt { kIdle, kRunning, kAborted, kOutcome };

  bool busy_ = false;
  Attempt attempt_ = Attempt::kIdle;
  bool quitting_ = false;
  bool control_broken_ = false;  // timed out, reset or closed: no QUIT
  int last_error_ = 0;           // Windows Sockets number of the last kSocketError
  std::string last_reply_;
  net::Waiter& waiter_;
  net::Socket control_;
  net::Socket listener_;
  net::Socket data_;
  net::AbortToken abort_;  // the waits that sleep on no socket of these
  FtpReplyReader reader_;
  std::string buffer_;  // one read's worth, reused
};

}  // namespace fetch
