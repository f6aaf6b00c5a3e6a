#include "app/display_check.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace app {
namespace {

std::string Env(const char* name) {
  const char* value = getenv(name);
  return value ? value : "";
}

// The value that follows `option` ("-name" or "--name") in the arguments, if any.
bool OptionValue(int argc, char** argv, std::string_view option, std::string& value) {
  bool found = false;
  for (int i = 1; i + 1 < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg.starts_with("--")) arg.remove_prefix(1);
    if (arg == option) {
      value = argv[++i];
      found = true;
    }
  }
  return found;
}

bool WaylandSocket() {
  const std::string runtime = Env("XDG_RUNTIME_DIR");
  struct stat st;
  return !runtime.empty() && stat((runtime + "/wayland-0").c_str(), &st) == 0;
}

// Whether one platform entry could find what it needs.
bool EntryMayWork(std::string_view entry, const DisplayEnvironment& env) {
  std::string_view name = entry.substr(0, entry.find(':'));
  if (name == "xcb") return !env.x_display.empty();
  if (name.starts_with("wayland")) return env.wayland;
  return true;
}

}  // namespace

DisplayEnvironment ReadDisplayEnvironment(int argc, char** argv) {
  DisplayEnvironment env;
  if (!OptionValue(argc, argv, "-platform", env.platform)) env.platform = Env("QT_QPA_PLATFORM");
  if (!OptionValue(argc, argv, "-display", env.x_display)) env.x_display = Env("DISPLAY");
  env.wayland = !Env("WAYLAND_DISPLAY").empty() || WaylandSocket();
  return env;
}

bool DisplayMissing(const DisplayEnvironment& env) {
  std::string_view list = env.platform;
  if (list.empty()) return env.x_display.empty() && !env.wayland;
  bool any = false;
  for (size_t start = 0; start <= list.size();) {
    size_t end = std::min(list.find(';', start), list.size());
    std::string_view entry = list.substr(start, end - start);
    start = end + 1;
    if (entry.empty()) continue;
    any = true;
    if (EntryMayWork(entry, env)) return false;
  }
  return any;
}

std::string NoDisplayText() {
  return "There is no display to show the window on; set QT_QPA_PLATFORM=offscreen to run "
         "Skelmer without one";
}

}  // namespace app
