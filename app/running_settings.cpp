#include "app/running_settings.h"

#include "record/record_text.h"

namespace app {

std::vector<std::string> SettingsChanges(const RunningSettings& before,
                                         const RunningSettings& after) {
  std::vector<std::string> changes;
  if (before.port != after.port)
    changes.push_back("port " + std::to_string(before.port) + " to " + std::to_string(after.port));
  if (before.password != after.password) {
    changes.push_back(after.password.empty()    ? "the server password removed"
                      : before.password.empty() ? "a server password set"
                                                : "the server password changed");
  }
  if (before.folder != after.folder) {
    changes.push_back("download folder " + record::EscapeOutside(before.folder) + " to " +
                      record::EscapeOutside(after.folder));
  }
  if (before.https != after.https) changes.push_back(after.https ? "Https on" : "Https off");
  if (before.backlog != after.backlog) {
    changes.push_back("listen backlog " + std::to_string(before.backlog) + " to " +
                      std::to_string(after.backlog));
  }
  return changes;
}

bool ListenerChanges(const RunningSettings& before, const RunningSettings& after) {
  return before.port != after.port || before.backlog != after.backlog ||
         before.password.empty() != after.password.empty();
}

}  // namespace app
