// The main window: the three lists, the two buttons, the 2000 ms timer, the message listener and
// both clients. It owns all of them for the whole run.
#pragma once

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/event_loop_waiter.h"
#include "app/list_keeper.h"
#include "app/progress_bar.h"
#include "app/service_manager.h"
#include "fetch/ftp_client.h"
#include "fetch/http_client.h"
#include "intake/message_server.h"
#include "lists/memo_text_list.h"
#include "queue/scheduler.h"
#include "record/event_record.h"
#include "record/refusal_throttle.h"
#include "settings/ini_file.h"
#include "web/web_options.h"

namespace config {
class TConfig_Form;
}

namespace ui {
class ErrorBoxes;
}

namespace app {

// A start that cannot work, told instead of carried on with when nobody sees the window.
struct StartFailure {
  int status = 1;    // the exit status: kExitConfig for what the settings must mend
  std::string line;  // the one record line that names what failed and why
};
// EX_CONFIG of sysexits.h: a service manager then knows a restart will not help.
inline constexpr int kExitConfig = 78;

class TMain_Form : public QWidget {
 public:
  // Builds the window and its members and arms Timer1 (ticks arrive once an event loop runs).
  // Errors of its handlers go to `boxes`, which must outlive the window. Throws when a member
  // cannot be created (the listener's socket); that is fatal.
  explicit TMain_Form(ui::ErrorBoxes& boxes, QWidget* parent = nullptr);
  ~TMain_Form() override;

  // The creation handler: reads the settings, makes the download folder the current directory
  // and starts the listener on the configured port. Throws the first error; the caller runs it
  // through Guard. A stored password that cannot be opened leaves the listener stopped. Without
  // DownloadTo the folder is the user's download folder (app/default_folder.h). Why the
  // listener did not start goes into the record.
  void FormCreate();
  // Reports what start-up remembered for its end (an unreadable stored password, lists that
  // cannot be kept).
  void StartUpDone();
  // Before FormCreate, for a run without a window: a start that cannot work (the settings file
  // cannot be read, the download folder cannot be entered, the port is out of range or not
  // permitted, the stored password cannot be read) is kept as StartFailure, with no record
  // line and no box, for the caller to end the program with.
  void FailLoudly() { fail_loudly_ = true; }
  const std::optional<StartFailure>& Failure() const { return start_failure_; }
  // The web view's keys as the settings file held them at start, read with the rest.
  const web::WebOptions& StartWebOptions() const { return web_options_; }

  // SIGHUP: reads the settings again and applies the port, the password and the download folder
  // as a start would (KeepLists, Https and ListenBacklog only at start), with a record line of
  // what changed. A file or value that cannot be used keeps the running settings, and the line
  // says why.
  void ReloadSettings();
  // With KeepLists=1, the rest of start-up once the window is shown: loads the kept lists into
  // the boxes, then starts the listener that FormCreate held back. Why it cannot keep them goes
  // into the record and a box, and nothing listens then. Nothing without KeepLists.
  void Shown();
  // Why the kept lists cannot be kept, so that the listener does not listen; empty when they
  // are, or when KeepLists is off.
  const std::string& KeepRefusal() const { return keep_refusal_; }
  // The exit's intake: stops accepting, gives connections that are reading 1 s, hands over
  // every message still waiting and commits the lists. After the event loop; also on
  // destruction.
  void FinishIntake();

  // Handlers, each running its body through Guard.
  void Timer1Timer();
  // Every 2 s: a transfer whose line the operator deleted is cancelled (Scheduler::WatchTransfer).
  void TransferWatchTimer();
  void Config_ButClick();
  void Close_ButClick();
  // The listener's hand-over: appends the texts of the messages whose sender name is the
  // server password, all in one edit. The record gets the number of URLs queued from each
  // address, and the addresses of refused messages (at most a line a minute for each).
  void NMServ_NMMSGServMSG(const std::vector<intake::Message>& messages);
  // "Queue again" of the done list (`with_reasons` false) or the errors list: the lines' URLs,
  // without their reasons, as new last entries of the current queue, each told in the record.
  void QueueAgain(const QStringList& lines, bool with_reasons);
  // The listener's state, as it tells it, into the record; user-interface thread.
  void NMServ_NMMSGServState(const intake::ListenerState& state);

  // The close request of "Shutdown", the close box and SIGTERM/SIGINT/SIGHUP: the program quits
  // at once when no transfer or start operation runs, otherwise once they have ended, and the
  // window says so meanwhile. A second request while it waits ends the transfer at once.
  void RequestClose();
  // Says in the progress display that the program ends once the transfer in work has finished;
  // nothing when none runs. Called for every close request that has to wait.
  void ShowEndingAfterTransfer();
  bool QuitRequested() const { return quitting_; }

  void SetConfigForm(config::TConfig_Form* form) { Config_Form = form; }
  void ClearServerPassword();

  queue::Scheduler& Queue() { return scheduler_; }
  lists::MemoTextList& CurrentList() { return current_; }
  lists::MemoTextList& DoneList() { return done_; }
  lists::MemoTextList& ErrorsList() { return errors_; }
  // The record on standard error: outcomes, queued and refused messages, the listener's state.
  record::EventRecord& Record() { return record_; }
  ListKeeper& Keeper() { return keeper_; }
  // The figures of the transfer in work, as its progress display last had them.
  struct TransferFigures {
    uint64_t received = 0;
    uint64_t total = 0;  // 0 while unknown
    double seconds = 0;
  };
  TransferFigures Figures() const;

  QLabel* Label1;
  QPlainTextEdit* DLURLS_Memo;
  QLabel* Label2;
  QPlainTextEdit* DONEURLS_Memo;
  QLabel* Label3;
  QPlainTextEdit* ERRORURLS_Memo;
  QPushButton* Config_But;
  QPushButton* Close_But;
  ProgressBar* Progress_Bar;

 private:
  EventLoopWaiter waiter_;  // made before the clients, which wait through it

 public:
  QTimer Timer1;
  QTimer TransferWatch;  // of TransferWatchTimer
  intake::MessageServer NMServ_NMMSGServ;
  fetch::HttpClient HTTPComp;
  fetch::FtpClient FTPComp;

  // Read by FormCreate and by each reload, compared with every message's sender name, cleared
  // at exit.
  std::string ServerPassword;
  // Called when a reload changed ServerPassword; window's thread.
  std::function<void()> OnPasswordChanged;
  config::TConfig_Form* Config_Form = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  using Clock = std::chrono::steady_clock;

  // ui::Guard with this window's boxes.
  void Guard(const std::function<void()>& body);
  void CheckPendingClose();
  // Ends the transfer in progress as if its connections were reset; the partial file stays.
  void ForceClose();
  // What the progress display says of the transfer in work before its first bytes.
  enum class Phase { kNone, kConnecting, kWaiting, kReceiving };
  // A start operation is about to use its client for the file `name`.
  void OnStart(const std::string& name);
  // Shows `phase` (the seconds of a wait for the reply counted from when it began); repeated by
  // phase_timer_ four times a second until the first bytes.
  void ShowPhase(Phase phase);
  // The clients' download folder, and what an earlier run left in it.
  void UseDownloadFolder(const std::string& folder);
  // total: the transfer's size, 0 while unknown.
  void OnProgress(const std::string& name, uint64_t received, uint64_t total);
  void ClearProgress();
  // FormCreate's steps; `folder` is set once the download folder has been read.
  void ReadSettingsAndListen(std::optional<std::string>& folder);
  // The warnings of the settings file's lines (settings/settings_check.h); false when it cannot
  // be read, which the record or Failure() then tells.
  bool CheckSettingsFile(const settings::IniFile& ini);
  // Why FormCreate's error ends a run without a window.
  void NoteStartError(const std::exception& e, const std::optional<std::string>& folder);
  void WriteStartLine();
  // The kept arrivals, the listener, then the start line and the listener's lines.
  void ListenAndTell();
  // Listens with what the settings gave (the port, the password's loopback rule); the
  // listener's lines wait for TellListener.
  void StartListener(int backlog);
  // The missing password's warning and the listener's lines held since StartListener.
  void TellListener();
  // ReloadSettings' steps: the file's values, or the reason they are not used, into the record;
  // the folder is changed only while no transfer runs.
  void ApplySettingsFile();
  // A hidden Configure dialog takes the reloaded file; an open one is left as it is.
  void RefreshConfigForm();
  std::string ApplyFolder(const std::string& folder);
  void RecordOutcome(const queue::Scheduler::Outcome& outcome);
  // `text` without the secrets of the URL of the last outcome and of its last redirect.
  std::string HideSecrets(const std::string& text) const;
  // The record's line for a refused message from `address`; nullopt while its lines are held
  // back.
  std::optional<std::string> RefusalLine(const std::string& address);

  ui::ErrorBoxes& boxes_;
  record::EventRecord record_;
  ServiceManager service_;
  record::RefusalThrottle refusals_;
  bool listener_up_ = false;  // listening or retrying, as the listener last told
  lists::MemoTextList current_;
  lists::MemoTextList done_;
  lists::MemoTextList errors_;
  queue::Scheduler scheduler_;
  ListKeeper keeper_;

  bool fail_loudly_ = false;
  bool creating_ = false;  // inside FormCreate
  bool hold_state_lines_ = false;
  std::vector<std::pair<std::string, record::EventRecord::Level>> held_state_lines_;
  std::optional<StartFailure> start_failure_;
  web::WebOptions web_options_;
  std::string folder_;            // the download folder entered, as the settings name it
  std::string pending_folder_;    // a reload's folder, entered once the transfer in work ends
  std::string last_outcome_url_;  // the URL of the last recorded outcome, for the filter of boxes
  std::string password_error_;    // why the stored password cannot be read; empty when it can
  std::string keep_refusal_;      // why the kept lists cannot be kept; empty when they can
  bool intake_finished_ = false;
  bool keep_lists_ = false;         // KeepLists=1: Shown loads the lists
  bool listen_when_shown_ = false;  // FormCreate held the listener back for Shown
  // Stored messages drained while the kept lists still go into their boxes: they belong behind.
  std::vector<intake::Message> held_messages_;
  bool close_requested_ = false;
  bool quitting_ = false;
  QTimer close_poll_;

  Clock::time_point transfer_start_{};
  Clock::time_point progress_start_{};
  Clock::time_point progress_next_{};
  uint64_t progress_last_ = 0;
  uint64_t progress_total_ = 0;
  Phase phase_ = Phase::kNone;
  std::string phase_name_;
  Clock::time_point phase_since_{};
  QTimer phase_timer_;
};

}  // namespace app
