// The settings a run works with, as a reload (SIGHUP) compares them with what the file holds
// now, and the words of the record's line that tells what changed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace app {

struct RunningSettings {
  int32_t port = 0;
  std::string password;  // plain; only compared, never shown
  std::string folder;    // as the settings name it
  bool https = false;
  int backlog = 1;
};

// "port 55443 to 6711", "the server password changed", "download folder /a to /b", ...: one
// text for each setting that differs, in that order; empty when none does.
std::vector<std::string> SettingsChanges(const RunningSettings& before,
                                         const RunningSettings& after);

// Whether the listener must start again for `after`: its port, its backlog, or whether only
// this machine may send (no password) differ.
bool ListenerChanges(const RunningSettings& before, const RunningSettings& after);

}  // namespace app
