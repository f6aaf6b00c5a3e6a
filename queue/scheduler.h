// The download queue: the tick rule, the dispatch by scheme, the two start operations, the two
// completions and the outcome handlers bound to the clients' events. What each event records,
// in which order, and which errors keep a URL queued: docs/errors.md.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "fetch/ftp_transfer.h"
#include "fetch/http_transfer.h"
#include "queue/text_list.h"

namespace queue {

class Scheduler {
 public:
  // What an outcome recorded, for the program's record.
  struct Outcome {
    // Which client's failure event gave the general reason, whose last status line or reply
    // then tells more.
    enum class Server { kNone, kHttp, kFtp };
    bool done = false;
    std::string url;     // the entry recorded, or left
    std::string reason;  // as given to MarkFailed; empty when done
    Server server = Server::kNone;
    // Neither done nor failed: a forced stop left the entry in the current list (Leave).
    bool left = false;
  };

  // The lists and clients outlive the scheduler. The constructor binds the clients' events to
  // the outcome handlers below.
  Scheduler(TextList& current, TextList& done, TextList& errors, fetch::HttpTransfer& http,
            fetch::FtpTransfer& ftp);

  // Tick of the 2000 ms timer: starts the head entry when there is one, no transfer runs, no
  // start operation of an earlier tick is still running and the operator is not editing that
  // entry (the queue then waits for it, and takes it as it stands later). An error that leaves
  // a start operation of a transfer without a recorded outcome is recorded by MarkFailed with
  // the error's text; the error is then rethrown for the error box. A shortage of this machine
  // (core::ELocalShortage, std::bad_alloc) instead ends the transfer without a record: the URL
  // stays at the head for the next tick, and one line on standard error tells of it.
  void Timer1Timer();
  // Every 2 s while a transfer may run, from a timer of its own (the tick's timer does not fire
  // again while the tick that started the transfer still runs): the second call in a row that
  // finds the transfer's line deleted by the operator cancels the transfer (Cancel), so that an
  // undo right after the delete keeps it.
  void WatchTransfer();

  // The head entry by scheme: http, and https while the HTTP client's Https is on, to
  // StartHttpDownload; ftp to StartFtpDownload; anything else fails as "Invalid Type".
  void StartNextDownload();
  // `url` begins with "http://", or with "https://" while Https is on.
  void StartHttpDownload(const std::string& url);
  void StartFtpDownload(const std::string& url);
  // The completions record the entry in work as it stood when its attempt started and delete
  // its line wherever it is now (TextList::DeleteHeld); called outside an attempt, they take the
  // head entry.
  void MarkDone();
  // Records the entry, one blank and ReasonLine(reason) in the errors list; the reason is
  // "Cancelled" once the attempt has been cancelled.
  void MarkFailed(const std::string& reason);
  // Ends the transfer in progress at once (the clients' Abort): its outcome is "Cancelled",
  // whatever event or error ends it, and no error of it reaches the error box. A client call
  // still running after its outcome (a second lookup, a QUIT) ends too. Harmless when idle.
  void Cancel();
  // A forced stop whose queue is kept for the next start: as Cancel, but the attempt records
  // nothing and its line stays in the current list; OnOutcome tells with `left` set. When the
  // operator has deleted the line, the attempt is cancelled instead.
  void Leave();

  // Outcome handlers.
  void HTTPCompSuccess();
  void HTTPCompFailure();
  void HTTPCompInvalidHost(bool& Handled);
  void FTPCompSuccess();
  void FTPCompFailure(bool& Handled);
  void FTPCompInvalidHost(bool& Handled);
  void FTPCompConnectionFailed();
  void FTPCompError(uint16_t Errno, const std::string& Errmsg);
  void FTPCompAuthenticationNeeded(bool& Handled);

  // Called by MarkDone and MarkFailed once the entry is recorded. Must not throw.
  std::function<void(const Outcome& outcome)> OnOutcome;
  // Called when a start operation is about to use its client, with the local file name the
  // transfer writes. Must not throw.
  std::function<void(const std::string& name)> OnStart;
  // Called when a shortage keeps the head entry for the next tick (this machine short of
  // descriptors or memory, the download folder gone, unwritable or full), once per spell and
  // again every ShortageRepeat while it lasts; without it a line goes to standard error. Must
  // not throw.
  std::function<void(const std::string& url, const std::string& why)> OnKept;

  std::chrono::milliseconds ShortageRepeat{60000};

  bool Downloading() const { return downloading_; }
  bool FtpLoginGiven() const { return ftp_login_given_; }
  // True while a start operation (and so a client call) is running.
  bool StartRunning() const { return start_running_; }
  // True while a transfer runs or a start operation has not returned: a close request waits.
  bool Busy() const { return downloading_ || start_running_; }

 private:
  void CloseConnections();
  void KeepForNextTick(const std::string& why);
  void StartHead();
  // The entry a completion records, and the removal of its line.
  std::string EntryInWork() const;
  void RemoveEntryInWork();
  void Tell(Outcome outcome);
  void LeaveForNextStart();

  TextList& current_;
  TextList& done_;
  TextList& errors_;
  fetch::HttpTransfer& http_;
  fetch::FtpTransfer& ftp_;
  bool downloading_ = false;
  bool ftp_login_given_ = false;
  bool start_running_ = false;
  bool outcome_recorded_ = false;  // of the transfer in work
  bool ftp_transfer_ = false;      // the transfer in work was started by StartFtpDownload
  bool shortage_told_ = false;     // since the last start that met no shortage
  std::chrono::steady_clock::time_point shortage_told_at_;
  bool held_ = false;       // an attempt's entry is held in the current list
  std::string url_;         // the held entry as its attempt started
  bool cancelled_ = false;  // the attempt in work was cancelled
  bool leaving_ = false;    // ... by Leave
  int gone_watches_ = 0;    // WatchTransfer calls in a row that found the line deleted
  Outcome::Server failure_server_ = Outcome::Server::kNone;  // for the MarkFailed under way
};

}  // namespace queue
