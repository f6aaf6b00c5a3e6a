#include "queue/scheduler.h"

#include <exception>
#include <iostream>
#include <new>

#include "core/errors.h"
#include "core/flag_up.h"
#include "fetch/control_bytes.h"
#include "queue/list_text.h"
#include "queue/url.h"

namespace queue {
namespace {

const char kNoOutcomeText[] = "The transfer ended without an outcome";

}  // namespace

Scheduler::Scheduler(TextList& current, TextList& done, TextList& errors, fetch::HttpTransfer& http,
                     fetch::FtpTransfer& ftp)
    : current_(current), done_(done), errors_(errors), http_(http), ftp_(ftp) {
  http_.OnSuccess = [this] { HTTPCompSuccess(); };
  http_.OnFailure = [this] { HTTPCompFailure(); };
  http_.OnInvalidHost = [this](bool& Handled) { HTTPCompInvalidHost(Handled); };
  ftp_.OnSuccess = [this] { FTPCompSuccess(); };
  ftp_.OnFailure = [this](bool& Handled) { FTPCompFailure(Handled); };
  ftp_.OnInvalidHost = [this](bool& Handled) { FTPCompInvalidHost(Handled); };
  ftp_.OnConnectionFailed = [this] { FTPCompConnectionFailed(); };
  ftp_.OnError = [this](uint16_t Errno, const std::string& Errmsg) { FTPCompError(Errno, Errmsg); };
  ftp_.OnAuthenticationNeeded = [this](bool& Handled) { FTPCompAuthenticationNeeded(Handled); };
}

void Scheduler::Timer1Timer() {
  if (current_.Count() < 1 || downloading_ || start_running_) return;
  // A line the operator is still typing would be taken in pieces.
  if (current_.HeadInEdit()) return;
  // Ticks that the clients' waits deliver find start_running_ set and start nothing, also
  // after the outcome has cleared Downloading (the HTTP client's second lookup, the error the
  // FTP client raises after a failed connection).
  core::FlagUp running(start_running_);
  // The attempt ends with this call; a later completion outside it takes the head.
  core::FlagUp holding(held_);
  outcome_recorded_ = false;
  ftp_transfer_ = false;
  cancelled_ = false;
  leaving_ = false;
  gone_watches_ = 0;
  try {
    StartHead();
    shortage_told_ = false;
  } catch (const core::ELocalShortage& e) {
    if (outcome_recorded_) throw;
    KeepForNextTick(e.what());
  } catch (const std::bad_alloc&) {
    if (outcome_recorded_) throw;
    KeepForNextTick("out of memory");
  } catch (const std::exception& e) {
    // Without this record the entry would stay at the head with Downloading set, and the
    // queue would never move again.
    if (!outcome_recorded_) MarkFailed(e.what());
    throw;
  }
}

void Scheduler::StartHead() {
  try {
    StartNextDownload();
  } catch (...) {
    if (!cancelled_) throw;
    // The operator asked for this end: its error is no news.
    if (!outcome_recorded_) MarkFailed("Cancelled");
    return;
  }
  // A client that returned without telling how the transfer ended must not hold the queue.
  if (downloading_ && !outcome_recorded_) MarkFailed(kNoOutcomeText);
}

void Scheduler::WatchTransfer() {
  if (!downloading_ || !held_) return;
  if (cancelled_) return Cancel();  // again, in case a client was between calls
  gone_watches_ = current_.HeldPresent() ? 0 : gone_watches_ + 1;
  if (gone_watches_ >= 2) Cancel();
}

void Scheduler::Cancel() {
  // The HTTP client may still be in its call after the outcome (the second lookup), the FTP
  // client in its QUIT: both end at once, and only an attempt without an outcome is cancelled.
  if (!Busy()) return;
  if (downloading_ && !outcome_recorded_) cancelled_ = true;
  http_.Abort();
  ftp_.Abort();
}

void Scheduler::Leave() {
  if (downloading_ && !outcome_recorded_) leaving_ = true;
  Cancel();
}

void Scheduler::StartNextDownload() {
  if (current_.Count() < 1) return;
  const std::string url = current_.Head();
  url_ = url;
  current_.HoldHead();
  const std::string scheme = UrlScheme(url);
  if (scheme == "http") {
    StartHttpDownload(url);
  } else if (scheme == "ftp") {
    StartFtpDownload(url);
  } else if (http_.Https && IsHttpsUrl(url)) {
    StartHttpDownload(url);
  } else {
    MarkFailed("Invalid Type");
  }
}

void Scheduler::StartHttpDownload(const std::string& url) {
  downloading_ = true;
  outcome_recorded_ = false;
  ftp_transfer_ = false;
  const HttpSplit split = IsHttpsUrl(url) ? SplitHttpsUrl(url) : SplitHttpUrl(url);
  // A URL ending in "/" names a folder, no file: nothing is requested.
  if (!split.has_path || split.body.empty()) {
    MarkFailed("No file found in URL");
    return;
  }
  http_.Host = split.host;
  http_.Body = split.body;
  if (OnStart) OnStart(split.body);
  http_.Get(url);
}

void Scheduler::StartFtpDownload(const std::string& url) {
  downloading_ = true;
  outcome_recorded_ = false;
  ftp_transfer_ = true;
  ftp_.FailureCause.clear();
  const FtpSplit split = SplitFtpUrl(url);
  ftp_login_given_ = split.login_given;
  // Without a user part both stay empty, so every such URL starts the anonymous login alike.
  ftp_.UserID = split.user_id;
  ftp_.Password = split.password;
  if (!split.has_path || split.local_name.empty()) {
    MarkFailed("No file found in URL");
    return;
  }
  // The client would send them inside a command, and the path names the local file.
  if (fetch::HoldsControlByte(split.path) || fetch::HoldsControlByte(split.user_id) ||
      fetch::HoldsControlByte(split.password)) {
    bool handled = false;
    FTPCompFailure(handled);
    return;
  }
  ftp_.Host = split.host;
  if (OnStart) OnStart(split.local_name);
  ftp_.Connect();
  ftp_.Download(split.path, split.local_name);
}

void Scheduler::MarkDone() {
  if (cancelled_) return MarkFailed("Cancelled");  // the cancel came before the outcome
  const std::string entry = EntryInWork();
  done_.AppendLines({entry});
  outcome_recorded_ = true;
  RemoveEntryInWork();
  CloseConnections();
  Tell({true, entry, {}, Outcome::Server::kNone});
}

void Scheduler::MarkFailed(const std::string& reason) {
  // A line the operator deleted stays deleted: that attempt is cancelled as the watch would.
  if (leaving_ && held_ && current_.HeldPresent()) return LeaveForNextStart();
  const std::string entry = EntryInWork();
  const std::string why = cancelled_ ? "Cancelled" : reason;
  const Outcome::Server server = cancelled_ ? Outcome::Server::kNone : failure_server_;
  failure_server_ = Outcome::Server::kNone;
  // A reason may hold a server's text: it must stay one line of a length the list can lay out.
  errors_.AppendLines({entry + " " + ReasonLine(why)});
  outcome_recorded_ = true;
  RemoveEntryInWork();
  CloseConnections();
  Tell({false, entry, why, server});
}

void Scheduler::LeaveForNextStart() {
  outcome_recorded_ = true;
  held_ = false;
  CloseConnections();
  Outcome outcome;
  outcome.url = url_;
  outcome.left = true;
  Tell(outcome);
}

void Scheduler::Tell(Outcome outcome) {
  if (OnOutcome) OnOutcome(outcome);
}

std::string Scheduler::EntryInWork() const {
  return held_ ? url_ : current_.Head();
}

void Scheduler::RemoveEntryInWork() {
  if (!held_) return current_.DeleteHead();
  held_ = false;
  current_.DeleteHeld(url_);
}

void Scheduler::KeepForNextTick(const std::string& why) {
  const std::string head = current_.Head();
  CloseConnections();
  // Once per spell, and again each ShortageRepeat while it lasts, not at every tick of it.
  const auto now = std::chrono::steady_clock::now();
  if (shortage_told_ && now - shortage_told_at_ < ShortageRepeat) return;
  shortage_told_ = true;
  shortage_told_at_ = now;
  if (OnKept) return OnKept(head, why);
  std::cerr << "Skelmer: " << head << " waits for the next tick: " << why << std::endl;
}

void Scheduler::CloseConnections() {
  // Ending the FTP connection waits on the network; Downloading stays set meanwhile so that no
  // tick starts the next transfer on a client that is still busy.
  const bool ftp = ftp_transfer_;
  ftp_transfer_ = false;
  if (ftp) ftp_.Disconnect();
  http_.Disconnect();
  downloading_ = false;
}

void Scheduler::HTTPCompSuccess() {
  MarkDone();
}

void Scheduler::HTTPCompFailure() {
  // A failure without a reply status (a TLS handshake that failed) names its own cause.
  if (http_.FailureCause.empty()) failure_server_ = Outcome::Server::kHttp;
  MarkFailed(http_.FailureCause.empty() ? "The HTTP Component was unable to download this file."
                                        : http_.FailureCause);
}

void Scheduler::HTTPCompInvalidHost(bool& Handled) {
  MarkFailed("The HTTP Component reported the host as invalid (DNS error?)");
  Handled = true;
}

void Scheduler::FTPCompSuccess() {
  MarkDone();
}

void Scheduler::FTPCompFailure(bool& Handled) {
  if (ftp_.FailureCause.empty()) failure_server_ = Outcome::Server::kFtp;
  MarkFailed(ftp_.FailureCause.empty() ? "The FTP Component was unable to download this file."
                                       : ftp_.FailureCause);
  Handled = true;
}

void Scheduler::FTPCompInvalidHost(bool& Handled) {
  MarkFailed("The FTP component reported the host as invalid (DNS error?)");
  Handled = true;
}

void Scheduler::FTPCompConnectionFailed() {
  MarkFailed("The connection to the FTP server failed.");
}

void Scheduler::FTPCompError(uint16_t Errno, const std::string& Errmsg) {
  MarkFailed("The FTP Component reported an error. (" + std::to_string(Errno) + ") " + Errmsg);
}

void Scheduler::FTPCompAuthenticationNeeded(bool& Handled) {
  if (FtpLoginGiven()) {
    MarkFailed("Authentication failed");
  } else {
    ftp_.UserID = "anonymous";
  }
  Handled = true;
}

}  // namespace queue
