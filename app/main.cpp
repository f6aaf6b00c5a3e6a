// The program's entry: the application object, the main window, the configuration dialog, the
// event loop.
#include <signal.h>

#include <QApplication>
#include <QMessageBox>
#include <chrono>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "app/command_line.h"
#include "app/default_folder.h"
#include "app/display_check.h"
#include "app/main_form.h"
#include "app/print_lists.h"
#include "app/shutdown.h"
#include "app/web_wiring.h"
#include "config/config_form.h"
#include "core/record_hook.h"
#include "record/record_writer.h"
#include "settings/ini_file.h"
#include "ui/error_box.h"
#include "ui/handler_guard.h"
#include "ui/message_box.h"

namespace {

using core::RecordLevel;

// The record's last lines get a moment to reach standard error; one that takes nothing does not
// hold up the end.
int Ended(int status) {
  record::RecordWriter::ForStandardError().Flush(std::chrono::seconds(2));
  return status;
}

// An error while the window's members are made: there is no window to carry on with.
int FatalErrorReport(const std::string& text) {
  core::RecordLine(RecordLevel::kError, text);
  // No event loop runs yet or any more, so the box needs one of its own.
  if (ui::PlatformHasDisplay()) ui::MakeMessageBox(nullptr, QMessageBox::Critical, text)->exec();
  return Ended(1);
}

// Qt's own warnings join the record, escaped as every other line.
void QtMessage(QtMsgType type, const QMessageLogContext&, const QString& text) {
  const RecordLevel level = type == QtDebugMsg || type == QtInfoMsg ? RecordLevel::kInfo
                            : type == QtWarningMsg                  ? RecordLevel::kWarning
                                                                    : RecordLevel::kError;
  core::RecordLine(level, "Qt: " + text.toStdString());
  // Qt aborts after a fatal message.
  if (type == QtFatalMsg) record::RecordWriter::ForStandardError().Flush(std::chrono::seconds(1));
}

// What Qt left of the arguments is neither its own nor the program's.
void RecordUnknownArguments(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    core::RecordLine(RecordLevel::kWarning, std::string("unknown command-line argument ") +
                                                argv[i] + " ignored (skelmer --help lists them)");
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Answered before the application object exists, so also without a display, and nothing
  // starts.
  const app::CommandLineAsk ask = app::ReadCommandLine(argc, argv);
  if (ask == app::CommandLineAsk::kPrintLists) return app::PrintKeptLists(std::cout, std::cerr);
  if (ask != app::CommandLineAsk::kRun) {
    std::cout << app::CommandLineAnswer(ask) << std::flush;
    return std::cout ? 0 : 1;
  }
  // From here on every line for standard error goes through the record's own thread.
  record::RecordWriter::ForStandardError();
  // Before anything slow: a stop request during start-up must end the program cleanly.
  try {
    app::CatchShutdownSignals();
  } catch (const std::exception& e) {
    core::RecordLine(RecordLevel::kError, e.what());
    return Ended(1);
  }
  // Qt would abort inside the application object's constructor.
  if (app::DisplayMissing(app::ReadDisplayEnvironment(argc, argv))) {
    core::RecordLine(RecordLevel::kError, app::NoDisplayText());
    return Ended(1);
  }
  qInstallMessageHandler(QtMessage);
  QApplication application(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Skelmer"));
  RecordUnknownArguments(argc, argv);
  // A closed peer is an error of the send, a file-size limit one of the write.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  // Fixed now: the creation handler changes the current directory.
  settings::SettingsFilePath();
  // Nobody answers a box without a window: a start that cannot work ends the program.
  const bool fail_loudly = !ui::PlatformHasDisplay();

  // Both windows show their errors here, one box at a time.
  ui::ErrorBoxes error_boxes;
  // Before the creation handler changes it: a relative download folder is read against it.
  std::error_code no_folder;
  const std::string start_folder = std::filesystem::current_path(no_folder).string();
  std::unique_ptr<app::TMain_Form> form;
  try {
    form = std::make_unique<app::TMain_Form>(error_boxes);
  } catch (const std::exception& e) {
    return FatalErrorReport(e.what());
  }
  // Start-up's boxes wait for the window, so that none opens behind it.
  error_boxes.SetMainWindow(form.get());
  if (fail_loudly) {
    form->FailLoudly();
    try {
      form->FormCreate();
    } catch (const std::exception&) {
      // The creation handler has kept it as the form's failure, told below.
    }
  } else {
    ui::Guard(error_boxes, [&] { form->FormCreate(); });
  }
  if (const std::optional<app::StartFailure>& failure = form->Failure()) {
    core::RecordLine(RecordLevel::kError, failure->line);
    error_boxes.SetMainWindow(nullptr);
    const int status = failure->status;
    form.reset();
    return Ended(status);
  }

  std::unique_ptr<config::TConfig_Form> config_form;
  try {
    config_form = std::make_unique<config::TConfig_Form>(error_boxes, form.get());
  } catch (const std::exception& e) {
    return FatalErrorReport(e.what());
  }
  ui::Guard(error_boxes,
            [&] { config_form->FormCreate(start_folder, app::DefaultDownloadFolder()); });
  form->SetConfigForm(config_form.get());
  form->StartUpDone();

  form->show();
  // The kept lists go into boxes that are shown already (see ListKeeper::Start); with them the
  // listener starts, and a headless start may still fail there.
  form->Shown();
  const std::optional<app::StartFailure>& late = form->Failure();
  if (late) core::RecordLine(RecordLevel::kError, late->line);
  // After FormCreate, whose password it takes, and once the kept lists are in the boxes; gone
  // before the window whose lists it shows.
  auto web_view = std::make_unique<app::WebWiring>(*form);
  if (!late) ui::Guard(error_boxes, [&] { web_view->Start(); });
  form->OnPasswordChanged = [&] { web_view->PasswordChanged(); };
  app::ShutdownSignals close_signals([&] { form->RequestClose(); },
                                     [&] { form->ReloadSettings(); });
  const int status = late ? late->status : QApplication::exec();
  // The web view first: it adds to the lists too. A SIGHUP in the waits below reaches no view.
  form->OnPasswordChanged = nullptr;
  web_view.reset();
  // Nothing is accepted from here on; what was acknowledged is in the lists before the end.
  form->FinishIntake();
  form->ClearServerPassword();
  form->SetConfigForm(nullptr);
  config_form.reset();
  error_boxes.SetMainWindow(nullptr);
  form.reset();
  return Ended(status);
}
