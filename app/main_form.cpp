#include "app/main_form.h"

#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFont>
#include <QMessageBox>
#include <QThread>

#include <cerrno>
#include <filesystem>
#include <utility>

#include "app/default_folder.h"
#include "app/running_settings.h"
#include "config/config_form.h"
#include "core/errors.h"
#include "core/flag_up.h"
#include "fetch/download_folder.h"
#include "intake/sender_check.h"
#include "lists/list_box.h"
#include "queue/append.h"
#include "record/record_lines.h"
#include "record/record_text.h"
#include "settings/ini_file.h"
#include "settings/kept_store_open.h"
#include "settings/main_settings.h"
#include "settings/settings_check.h"
#include "settings/stored_password.h"
#include "ui/form_widgets.h"
#include "ui/handler_guard.h"

namespace app {
namespace {

constexpr auto kProgressInterval = std::chrono::milliseconds(250);

QPlainTextEdit* MakeList(QWidget* parent, int left, int top, int width, int height) {
  auto* box = new lists::ListBox(parent);
  box->setGeometry(left, top, width, height);
  return box;
}

}  // namespace

TMain_Form::TMain_Form(ui::ErrorBoxes& boxes, QWidget* parent)
    : QWidget(parent),
      Label1(ui::MakeLabel(this, "Current Queue", 8, 0, 69, 13)),
      DLURLS_Memo(MakeList(this, 8, 16, 673, 129)),
      // One pixel below the table's place: the list above ends on that row.
      Label2(ui::MakeLabel(this, "Done Queue", 8, 145, 61, 13)),
      DONEURLS_Memo(MakeList(this, 8, 160, 673, 145)),
      Label3(ui::MakeLabel(this, "Errors:", 8, 305, 30, 13)),
      ERRORURLS_Memo(MakeList(this, 8, 320, 673, 97)),
      Config_But(ui::MakeButton(this, "Configure", 8, 424, 75, 25)),
      Close_But(ui::MakeButton(this, "Shutdown", 600, 424, 75, 25)),
      Progress_Bar(new ProgressBar(this)),
      HTTPComp(waiter_),
      FTPComp(waiter_),
      boxes_(boxes),
      current_(DLURLS_Memo),
      done_(DONEURLS_Memo, /*follow_appends=*/true),
      errors_(ERRORURLS_Memo, /*follow_appends=*/true),
      scheduler_(current_, done_, errors_, HTTPComp, FTPComp),
      keeper_(current_, done_, errors_, boxes) {
  setWindowTitle(QStringLiteral("Skelmer Server     V0.00001 alpha ;) "));
  setFont(ui::FormFont());
  move(200, 155);
  resize(698, 464);
  for (QLabel* label : {Label1, Label2, Label3}) ui::FitLabel(label);

  Progress_Bar->setGeometry(90, 428, 500, 17);
  setTabOrder(DLURLS_Memo, Config_But);
  setTabOrder(Config_But, DONEURLS_Memo);
  setTabOrder(DONEURLS_Memo, Close_But);
  setTabOrder(Close_But, ERRORURLS_Memo);

  connect(Config_But, &QPushButton::clicked, this, [this] { Config_ButClick(); });
  connect(Close_But, &QPushButton::clicked, this, [this] { Close_ButClick(); });

  NMServ_NMMSGServ.OnMessages = [this](const std::vector<intake::Message>& messages) {
    NMServ_NMMSGServMSG(messages);
  };
  NMServ_NMMSGServ.OnState = [this](const intake::ListenerState& state) {
    // The listener may tell from a thread of its own; the window's members are this thread's.
    if (QThread::currentThread() == thread()) return NMServ_NMMSGServState(state);
    QMetaObject::invokeMethod(
        this, [this, state] { NMServ_NMMSGServState(state); }, Qt::QueuedConnection);
  };
  scheduler_.OnOutcome = [this](const queue::Scheduler::Outcome& outcome) {
    last_outcome_url_ = outcome.url;
    RecordOutcome(outcome);
  };
  // A transfer's error box follows its outcome; headless, its text reaches the journal, which
  // must not keep the URL's password or signed query (a file name, a port text repeat them).
  boxes_.SetStandardErrorFilter([this](const std::string& text) { return HideSecrets(text); });
  keeper_.OnRecord = [this](const std::string& line) { record_.Write(line); };
  keeper_.OnFilled = [this] {
    if (!held_messages_.empty()) NMServ_NMMSGServMSG(std::exchange(held_messages_, {}));
  };
  scheduler_.OnKept = [this](const std::string& url, const std::string& why) {
    record_.Write(record::KeptLine(url, why));
  };

  current_.SetBoxesQuietSince([this]() -> std::optional<Clock::time_point> {
    if (boxes_.OpenBox() || QApplication::activeModalWidget()) return std::nullopt;
    return boxes_.LastClosed();
  });
  static_cast<lists::ListBox*>(DONEURLS_Memo)->SetQueueAgain([this](const QStringList& lines) {
    Guard([&] { QueueAgain(lines, /*with_reasons=*/false); });
  });
  static_cast<lists::ListBox*>(ERRORURLS_Memo)->SetQueueAgain([this](const QStringList& lines) {
    Guard([&] { QueueAgain(lines, /*with_reasons=*/true); });
  });

  auto progress = [this](const std::string& name, uint64_t received, uint64_t total) {
    OnProgress(name, received, total);
  };
  HTTPComp.OnProgress = progress;
  FTPComp.OnProgress = progress;
  scheduler_.OnStart = [this](const std::string& name) { OnStart(name); };
  auto connected = [this] { ShowPhase(Phase::kWaiting); };
  HTTPComp.OnConnected = connected;
  FTPComp.OnConnected = connected;
  phase_timer_.setInterval(kProgressInterval);
  connect(&phase_timer_, &QTimer::timeout, this, [this] { ShowPhase(phase_); });

  close_poll_.setInterval(100);
  connect(&close_poll_, &QTimer::timeout, this, [this] { CheckPendingClose(); });

  Timer1.setInterval(2000);
  connect(&Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  Timer1.start();
  TransferWatch.setInterval(2000);
  connect(&TransferWatch, &QTimer::timeout, this, [this] { TransferWatchTimer(); });
  TransferWatch.start();
}

TMain_Form::~TMain_Form() {
  FinishIntake();
  boxes_.SetStandardErrorFilter(nullptr);
  ClearServerPassword();
  NMServ_NMMSGServ.OnMessages = nullptr;
  if (listener_up_) record_.Write(record::StoppedLine("the program ends"));
}

void TMain_Form::FormCreate() {
  std::optional<std::string> folder;
  const core::FlagUp creating(creating_);
  ui::NoteErrors([&] { ReadSettingsAndListen(folder); },
                 [&](const std::exception& e) { NoteStartError(e, folder); });
}

void TMain_Form::NoteStartError(const std::exception& e, const std::optional<std::string>& folder) {
  const bool of_folder = folder && dynamic_cast<const core::EInOutError*>(&e);
  if (!fail_loudly_)
    return record_.Error(of_folder ? record::FolderLine(*folder, e.what())
                                   : record::StoppedLine(e.what()));
  if (of_folder) {
    start_failure_ = {1, "cannot start: cannot enter the download folder " +
                             record::EscapeOutside(*folder) + ": " +
                             record::EscapeOutside(e.what())};
  } else if (dynamic_cast<const core::ERangeError*>(&e)) {
    start_failure_ = {kExitConfig, "cannot start: the port " +
                                       std::to_string(NMServ_NMMSGServ.Port) + " of " +
                                       settings::SettingsFilePath() + " lies outside 0 to 65535"};
  } else {
    start_failure_ = {1, "cannot start: " + record::EscapeOutside(e.what())};
  }
}

bool TMain_Form::CheckSettingsFile(const settings::IniFile& ini) {
  if (const std::string why = ini.Unreadable(); !why.empty()) {
    const std::string line = "the settings file " + ini.Path() + " cannot be read: " + why;
    if (!creating_) {
      record_.Error("settings not reloaded: " + line + "; the running settings stay");
    } else if (fail_loudly_) {
      start_failure_ = {kExitConfig, "cannot start: " + line};
    } else {
      // With a window the start goes on with the defaults, as for a missing file, but says so.
      record_.Error(line + "; the defaults are used");
      boxes_.Show("The settings file " + ini.Path() + " cannot be read: " + why);
    }
    return false;
  }
  for (const std::string& text : settings::CheckMainSection(ini)) record_.Warn(text);
  if (const std::string text = settings::ExposedPlainPassword(ini); !text.empty())
    record_.Warn(text);
  return true;
}

void TMain_Form::ReadSettingsAndListen(std::optional<std::string>& folder) {
  // Downloading starts false with the scheduler.
  settings::IniFile ini(settings::SettingsFilePath());
  if (!CheckSettingsFile(ini) && fail_loudly_) return;
  web_options_ = web::ReadWebOptions(ini);
  NMServ_NMMSGServ.Disconnect();
  NMServ_NMMSGServ.Port = settings::ReadPort(ini);
  HTTPComp.Https = settings::ReadHttps(ini);
  // Before the listener: what a sender is told was accepted joins the kept queue, and a program
  // that cannot keep it accepts nothing. The lists load once the window is shown (Shown).
  keep_lists_ = settings::ReadKeepLists(ini);
  if (keep_lists_) keep_refusal_ = keeper_.Lock();
  const settings::StoredPassword stored(ini);
  if (stored.Unreadable().empty()) {
    ServerPassword = stored.Plain();
  } else {
    // Fail closed: an unreadable password must never become the empty one.
    ClearServerPassword();
    password_error_ = stored.Unreadable();
  }
  const std::string user_folder = DefaultDownloadFolder();
  folder = settings::ReadDownloadTo(ini, user_folder);
  if (*folder == user_folder) MakeDownloadFolder(user_folder);
  if (::chdir(folder->c_str()) != 0) throw core::EInOutError(errno);
  folder_ = *folder;
  UseDownloadFolder(*folder);
  // The settings file holds no open handle, so there is nothing to close here.
  if (!password_error_.empty() || !keep_refusal_.empty()) {
    const std::string& why = password_error_.empty() ? keep_refusal_ : password_error_;
    if (fail_loudly_) {
      // A password the file cannot give is the settings' to mend; lists that cannot be kept
      // (another program keeps them) are not.
      start_failure_ = {password_error_.empty() ? 1 : kExitConfig, "cannot start: " + why};
      return;
    }
    WriteStartLine();
    return record_.Error(record::StoppedLine(why));
  }
  NMServ_NMMSGServ.Backlog = settings::ReadListenBacklog(ini);
  // Here, not only when Listen runs after the window is shown: a start without a window ends.
  if (NMServ_NMMSGServ.Port < 0 || NMServ_NMMSGServ.Port > 65535) throw core::ERangeError();
  if (keep_lists_) {
    listen_when_shown_ = true;
    return;
  }
  ListenAndTell();
}

void TMain_Form::ListenAndTell() {
  keeper_.KeepArrivals(NMServ_NMMSGServ, ServerPassword);
  StartListener(NMServ_NMMSGServ.Backlog);
  // After the listener's first try, so that a run that ends for it has no start line.
  if (start_failure_) return;
  WriteStartLine();
  TellListener();
}

void TMain_Form::StartListener(int backlog) {
  // Without a password anyone who reaches the port could queue URLs: only this machine may.
  NMServ_NMMSGServ.LoopbackOnly = ServerPassword.empty();
  NMServ_NMMSGServ.Backlog = backlog;
  const core::FlagUp hold(hold_state_lines_);
  NMServ_NMMSGServ.Listen();
}

void TMain_Form::TellListener() {
  if (ServerPassword.empty()) {
    record_.Warn(
        "no server password is set, so only this machine can send URLs; set one in Configure "
        "before other machines can send.");
  }
  for (const auto& [line, level] : held_state_lines_) record_.Write(line, level);
  held_state_lines_.clear();
}

void TMain_Form::WriteStartLine() {
  record_.Write("Skelmer " SKELMER_VERSION " started: settings " + settings::SettingsFilePath() +
                ", download folder " + HTTPComp.Folder + ", " +
                (keeper_.Keeping() ? "keeping lists in " + settings::KeptStorePath()
                                   : std::string("not keeping lists")));
}

void TMain_Form::Shown() {
  if (!keep_lists_ || !keep_refusal_.empty() || keeper_.Keeping()) return;
  // Still the start: a port the system refuses ends a run without a window here.
  const core::FlagUp starting(creating_);
  Guard([this] {
    keep_refusal_ = keeper_.Start();
    if (!keep_refusal_.empty()) {
      if (fail_loudly_) {
        start_failure_ = {1, "cannot start: " + keep_refusal_};
        return;
      }
      WriteStartLine();
      record_.Error(record::StoppedLine(keep_refusal_));
      return boxes_.Show(keep_refusal_);
    }
    if (listen_when_shown_) ListenAndTell();
  });
}

void TMain_Form::UseDownloadFolder(const std::string& folder) {
  // By its path, not the current directory: a folder removed and made again is the new one.
  // Called once the folder is the current directory, which gives a relative one its path.
  std::error_code ec;
  const std::string cwd = std::filesystem::current_path(ec).string();
  HTTPComp.Folder = folder.starts_with("/") || cwd.empty() ? folder : cwd;
  FTPComp.Folder = HTTPComp.Folder;
  fetch::RemoveLeftoverParts(HTTPComp.Folder);  // bodies a run that was killed left behind
}

void TMain_Form::StartUpDone() {
  if (!password_error_.empty()) boxes_.Show(password_error_);
  if (!keep_refusal_.empty()) boxes_.Show(keep_refusal_);
}

void TMain_Form::FinishIntake() {
  if (intake_finished_) return;
  intake_finished_ = true;
  // Connections that are reading get this long to finish; the rest end unanswered.
  NMServ_NMMSGServ.Stop(std::chrono::milliseconds(1000));
  keeper_.WriteAndWait();
}

void TMain_Form::Timer1Timer() {
  // The exit is queued behind this tick: a transfer started now would hold it up.
  if (quitting_) return;
  if (!pending_folder_.empty() && !scheduler_.Busy()) {
    const std::string folder = std::exchange(pending_folder_, std::string());
    if (const std::string why = ApplyFolder(folder); !why.empty()) record_.Error(why);
  }
  if (!scheduler_.Busy()) {
    transfer_start_ = Clock::now();
    progress_start_ = transfer_start_;
    progress_next_ = progress_start_ + kProgressInterval;
    progress_last_ = 0;
    progress_total_ = 0;
  }
  // A queue still filling may not have its order yet: the first entry waits for all the rest.
  if (!keeper_.Filling()) Guard([this] { scheduler_.Timer1Timer(); });
  if (!scheduler_.Downloading()) ClearProgress();
  CheckPendingClose();
}

void TMain_Form::TransferWatchTimer() {
  Guard([this] { scheduler_.WatchTransfer(); });
}

void TMain_Form::Config_ButClick() {
  Guard([this] {
    if (Config_Form) Config_Form->ShowDialog();
  });
}

void TMain_Form::Close_ButClick() {
  Guard([this] { close(); });
}

void TMain_Form::NMServ_NMMSGServMSG(const std::vector<intake::Message>& messages) {
  if (keeper_.Filling()) {
    held_messages_.insert(held_messages_.end(), messages.begin(), messages.end());
    return;
  }
  Guard([&] {
    std::vector<std::string> accepted;
    // In the order of arrival: a run of accepted messages from one address is one line.
    std::vector<std::string> lines;
    std::string run_address;
    size_t run_urls = 0;
    size_t entries = 0;
    auto end_run = [&] {
      if (run_urls > 0) lines.push_back(record::QueuedLine(run_address, run_urls));
      run_urls = 0;
    };
    for (const intake::Message& m : messages) {
      if (!intake::SenderNameMatches(m.sender, ServerPassword)) {
        end_run();
        if (std::optional<std::string> line = RefusalLine(m.PeerAddress)) lines.push_back(*line);
        continue;
      }
      if (m.PeerAddress != run_address) end_run();
      run_address = m.PeerAddress;
      const size_t urls = queue::ReceivedEntries(m.text).size();
      run_urls += urls;
      entries += urls;
      accepted.push_back(m.text);
    }
    end_run();
    if (!accepted.empty())
      keeper_.AppendStored([&] { queue::AppendTexts(current_, accepted); }, entries);
    for (const std::string& line : lines) record_.Write(line);
  });
}

void TMain_Form::QueueAgain(const QStringList& lines, bool with_reasons) {
  std::vector<std::string> urls;
  for (const QString& line : lines) {
    // An errors line is the entry, one blank and the reason; the program's entries hold no
    // blank of their own in the usual case, so the first one ends the URL.
    const QString url = with_reasons ? line.section(QLatin1Char(' '), 0, 0) : line;
    if (!url.isEmpty()) urls.push_back(url.toStdString());
  }
  if (urls.empty()) return;
  current_.AppendLines(urls);
  for (const std::string& url : urls) record_.Write(record::QueuedAgainLine(url));
}

void TMain_Form::NMServ_NMMSGServState(const intake::ListenerState& state) {
  using Kind = intake::ListenerState::Kind;
  if (creating_ && fail_loudly_ && state.kind == Kind::kRetrying && state.denied) {
    start_failure_ = {kExitConfig, "cannot start: cannot listen on " + state.address + ":" +
                                       std::to_string(state.port) + " (" + state.reason +
                                       "): the port is not permitted to this user"};
    return;
  }
  listener_up_ = state.kind != Kind::kStopped;
  if (state.kind == Kind::kListening) service_.Ready();
  const record::EventRecord::Level level = state.kind == Kind::kListening
                                               ? record::EventRecord::Level::kInfo
                                               : record::EventRecord::Level::kWarning;
  if (hold_state_lines_) {
    held_state_lines_.emplace_back(record::ListenerLine(state), level);
  } else {
    record_.Write(record::ListenerLine(state), level);
  }
}

void TMain_Form::RecordOutcome(const queue::Scheduler::Outcome& outcome) {
  using Server = queue::Scheduler::Outcome::Server;
  if (outcome.left) return record_.Write(record::LeftLine(outcome.url));
  if (outcome.done) {
    const double seconds = std::chrono::duration<double>(Clock::now() - transfer_start_).count();
    return record_.Write(record::DoneLine(outcome.url, progress_last_, seconds));
  }
  std::string server;
  if (outcome.server == Server::kHttp)
    server = record::WithoutHttpVersion(HTTPComp.LastStatusLine());
  if (outcome.server == Server::kFtp) server = FTPComp.LastReply();
  record_.Warn(record::ErrorLine(outcome.url, HideSecrets(outcome.reason), HideSecrets(server)));
}

std::string TMain_Form::HideSecrets(const std::string& text) const {
  return record::HideUrlSecrets(record::HideUrlSecrets(text, last_outcome_url_),
                                HTTPComp.LastRedirect());
}

std::optional<std::string> TMain_Form::RefusalLine(const std::string& address) {
  const std::optional<record::RefusalThrottle::Due> due = refusals_.Refused(address, Clock::now());
  if (!due) return std::nullopt;
  return record::RefusedLine(address, due->held_back, due->untracked);
}

void TMain_Form::RequestClose() {
  if (quitting_) return;
  if (close_requested_) return ForceClose();
  close_requested_ = true;
  service_.Stopping();
  CheckPendingClose();
  if (quitting_) return;
  if (!close_poll_.isActive()) close_poll_.start();
  record_.Write("stopping after the transfer of " + record::UrlForRecord(scheduler_.UrlInWork()) +
                "; a second request ends it now");
  ShowEndingAfterTransfer();
}

void TMain_Form::ForceClose() {
  // Kept lists fetch the URL again at the next start: this run's end is no failure of it.
  if (keeper_.Keeping())
    scheduler_.Leave();
  else
    scheduler_.Cancel();
}

void TMain_Form::ShowEndingAfterTransfer() {
  if (scheduler_.Busy()) Progress_Bar->ShowEndingAfterTransfer();
}

void TMain_Form::ClearServerPassword() {
  explicit_bzero(ServerPassword.data(), ServerPassword.size());
  ServerPassword.clear();
}

void TMain_Form::closeEvent(QCloseEvent* event) {
  if (!quitting_) RequestClose();
  if (quitting_)
    event->accept();
  else
    event->ignore();  // the window stays usable until the transfer's outcome is recorded
}

void TMain_Form::Guard(const std::function<void()>& body) {
  ui::Guard(boxes_, body);
}

void TMain_Form::CheckPendingClose() {
  if (!close_requested_ || quitting_ || scheduler_.Busy()) return;
  quitting_ = true;
  close_poll_.stop();
  // Queued, so the loop ends only once control is back in it; exit rather than quit, which
  // another window's close handler could refuse.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

void TMain_Form::OnStart(const std::string& name) {
  phase_name_ = name;
  ShowPhase(Phase::kConnecting);
  phase_timer_.start();
}

void TMain_Form::ShowPhase(Phase phase) {
  const Clock::time_point now = Clock::now();
  if (phase != phase_) phase_since_ = now;
  phase_ = phase;
  if (phase == Phase::kConnecting) return Progress_Bar->ShowStatus(phase_name_, "connecting");
  if (phase != Phase::kWaiting) return;
  const auto waited = std::chrono::duration_cast<std::chrono::seconds>(now - phase_since_);
  Progress_Bar->ShowStatus(phase_name_,
                           "waiting for the reply (" + std::to_string(waited.count()) + " s)");
}

void TMain_Form::OnProgress(const std::string& name, uint64_t received, uint64_t total) {
  // Called after every read of a transfer: only a clock check unless the display is due.
  const Clock::time_point now = Clock::now();
  if (phase_ != Phase::kReceiving) {
    phase_ = Phase::kReceiving;
    phase_timer_.stop();
  }
  if (received < progress_last_) progress_start_ = now;  // a redirect's new request
  progress_last_ = received;
  progress_total_ = total;
  if (now < progress_next_) return;
  progress_next_ = now + kProgressInterval;
  const double seconds = std::chrono::duration<double>(now - progress_start_).count();
  Progress_Bar->ShowTransfer(name, received, total, seconds);
}

TMain_Form::TransferFigures TMain_Form::Figures() const {
  const double seconds = std::chrono::duration<double>(Clock::now() - progress_start_).count();
  return {progress_last_, progress_total_, seconds};
}

void TMain_Form::ClearProgress() {
  phase_ = Phase::kNone;
  phase_timer_.stop();
  if (!Progress_Bar->isHidden() || !Progress_Bar->text().isEmpty()) Progress_Bar->Clear();
}

}  // namespace app
