// Whether the program can have a window at all. Qt aborts the process when the platform plugin
// it loads finds no display server, so this is decided before the application object exists.
#pragma once

#include <string>

namespace app {

struct DisplayEnvironment {
  std::string platform;   // "-platform" argument, else QT_QPA_PLATFORM; empty: Qt's default
  std::string x_display;  // "-display" argument, else DISPLAY
  bool wayland = false;   // WAYLAND_DISPLAY set, or the default socket in XDG_RUNTIME_DIR
};

// The environment as Qt will see it, from the arguments and the process environment.
DisplayEnvironment ReadDisplayEnvironment(int argc, char** argv);

// True only when every platform that `env.platform` names (a ";" list of names, each with
// optional ":" arguments; empty for Qt's default of X11 or Wayland) needs a display server that
// `env` lacks. Platforms that need none (offscreen, minimal, vnc, linuxfb, ...) never do.
bool DisplayMissing(const DisplayEnvironment& env);

// The fatal report for a missing display.
std::string NoDisplayText();

}  // namespace app
