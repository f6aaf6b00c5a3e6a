// The program's entry: the application object, the main window, the configuration dialog, the
// event loop.
#include <signal.h>

#include <QApplication>
#include <QMessageBox>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>

#include "app/command_line.h"
#include "app/default_folder.h"
#include "app/display_check.h"
#include "app/main_form.h"
#include "app/print_lists.h"
#include "app/shutdown.h"
#include "app/web_wiring.h"
#include "config/config_form.h"
#include "settings/ini_file.h"
#include "ui/error_box.h"
#include "ui/handler_guard.h"
#include "ui/message_box.h"

namespace {

// An error while the window's members are made: there is no window to carry on with.
int FatalErrorReport(const std::string& text) {
  std::cerr << "Skelmer: " << text << std::endl;
  // No event loop runs yet or any more, so the box needs one of its own.
  if (ui::PlatformHasDisplay()) ui::MakeMessageBox(nullptr, QMessageBox::Critical, text)->exec();
  return 1;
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
  // Before anything slow: a stop request during start-up must end the program cleanly.
  try {
    app::CatchShutdownSignals();
  } catch (const std::exception& e) {
    std::cerr << "Skelmer: " << e.what() << std::endl;
    return 1;
  }
  // Qt would abort inside the application object's constructor.
  if (app::DisplayMissing(app::ReadDisplayEnvironment(argc, argv))) {
    std::cerr << "Skelmer: " << app::NoDisplayText() << std::endl;
    return 1;
  }
  QApplication application(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Skelmer"));
  // A closed peer is an error of the send, a file-size limit one of the write.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  // Fixed now: the creation handler changes the current directory.
  settings::SettingsFilePath();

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
  ui::Guard(error_boxes, [&] { form->FormCreate(); });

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
  // The kept lists go into boxes that are shown already (see ListKeeper::Start).
  form->Shown();
  // Headless nobody answers the box: a run that may not accept must not look like one that does.
  const bool refused = !form->KeepRefusal().empty() && !ui::PlatformHasDisplay();
  // After FormCreate, whose password it takes, and once the kept lists are in the boxes; gone
  // before the window whose lists it shows.
  auto web_view = std::make_unique<app::WebWiring>(*form);
  if (!refused) ui::Guard(error_boxes, [&] { web_view->Start(); });
  app::ShutdownSignals close_signals([&] { form->RequestClose(); });
  const int status = refused ? 1 : QApplication::exec();
  // The web view first: it adds to the lists too.
  web_view.reset();
  // Nothing is accepted from here on; what was acknowledged is in the lists before the end.
  form->FinishIntake();
  form->ClearServerPassword();
  form->SetConfigForm(nullptr);
  config_form.reset();
  error_boxes.SetMainWindow(nullptr);
  form.reset();
  return status;
}
