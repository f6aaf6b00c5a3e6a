// The main window's SIGHUP: the settings file read again and applied as a start would.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "app/default_folder.h"
#include "app/main_form.h"
#include "app/running_settings.h"
#include "config/config_form.h"
#include "core/errors.h"
#include "record/record_text.h"
#include "settings/ini_file.h"
#include "settings/main_settings.h"
#include "settings/stored_password.h"

namespace app {

void TMain_Form::ReloadSettings() {
  service_.Reloading();
  Guard([this] { ApplySettingsFile(); });
  service_.Reloaded();
}

void TMain_Form::ApplySettingsFile() {
  const settings::IniFile ini(settings::SettingsFilePath());
  if (!CheckSettingsFile(ini)) return;
  const std::string not_reloaded = "settings not reloaded: ";
  const std::string stay = "; the running settings stay";
  const settings::StoredPassword stored(ini);
  if (!stored.Unreadable().empty()) return record_.Error(not_reloaded + stored.Unreadable() + stay);
  const RunningSettings after{settings::ReadPort(ini), stored.Plain(),
                              settings::ReadDownloadTo(ini, DefaultDownloadFolder()),
                              settings::ReadHttps(ini), settings::ReadListenBacklog(ini)};
  if (after.port < 0 || after.port > 65535) {
    return record_.Error(not_reloaded + "the port " + std::to_string(after.port) + " of " +
                         ini.Path() + " lies outside 0 to 65535" + stay);
  }
  struct stat st;
  if (after.folder != folder_ &&
      (::stat(after.folder.c_str(), &st) != 0 || ::access(after.folder.c_str(), X_OK) != 0)) {
    return record_.Error(not_reloaded + "cannot enter the download folder " +
                         record::EscapeOutside(after.folder) + ": " +
                         core::EInOutError(errno).what() + stay);
  }
  const RunningSettings before{NMServ_NMMSGServ.Port, ServerPassword, folder_, HTTPComp.Https,
                               NMServ_NMMSGServ.Backlog};
  std::vector<std::string> changes = SettingsChanges(before, after);
  const bool restart = ListenerChanges(before, after) || !listener_up_;
  ClearServerPassword();
  ServerPassword = after.password;
  password_error_.clear();
  // What a sender is told was accepted is what the lists keep: with the new password too.
  if (before.password != after.password) {
    keeper_.KeepArrivals(NMServ_NMMSGServ, ServerPassword);
    if (OnPasswordChanged) OnPasswordChanged();
  }
  HTTPComp.Https = after.https;
  if (after.folder != folder_ && scheduler_.Busy()) {
    pending_folder_ = after.folder;
    changes.push_back("the new folder is entered once the transfer in work ends");
  }
  std::string line = "settings reloaded from " + ini.Path() + ": ";
  for (size_t i = 0; i < changes.size(); ++i) line += (i > 0 ? ", " : "") + changes[i];
  record_.Write(changes.empty() ? line + "nothing changed" : line);
  RefreshConfigForm();
  if (after.folder != folder_ && pending_folder_.empty()) {
    if (const std::string why = ApplyFolder(after.folder); !why.empty()) record_.Error(why);
  }
  if (!restart) return;
  NMServ_NMMSGServ.Disconnect();
  NMServ_NMMSGServ.Port = after.port;
  StartListener(after.backlog);
  TellListener();
}

void TMain_Form::RefreshConfigForm() {
  if (!Config_Form || Config_Form->LoadSettings()) return;
  record_.Warn(
      "the open Configure dialog still shows the settings from before the reload, and its Save "
      "writes those; opened again, it shows the reloaded ones");
}

std::string TMain_Form::ApplyFolder(const std::string& folder) {
  if (::chdir(folder.c_str()) != 0) {
    return "download folder not changed: cannot enter " + record::EscapeOutside(folder) + ": " +
           core::EInOutError(errno).what();
  }
  folder_ = folder;
  UseDownloadFolder(folder);
  return {};
}

}  // namespace app
