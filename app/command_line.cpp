#include "app/command_line.h"

#include <string_view>

namespace app {

CommandLineAsk ReadCommandLine(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help") return CommandLineAsk::kHelp;
    if (arg == "--version") return CommandLineAsk::kVersion;
    if (arg == "--print-lists") return CommandLineAsk::kPrintLists;
  }
  return CommandLineAsk::kRun;
}

std::string CommandLineAnswer(CommandLineAsk ask) {
  if (ask == CommandLineAsk::kVersion) return "skelmer " SKELMER_VERSION "\n";
  if (ask == CommandLineAsk::kRun || ask == CommandLineAsk::kPrintLists) return {};
  return "Usage: skelmer [--help | --version | --print-lists] [Qt options]\n"
         "\n"
         "Download server: URLs sent to its port by skelmer-send (or any sender of the same\n"
         "protocol) with the server password join the queue, and are fetched one at a time over\n"
         "HTTP/1.0 (HTTPS with Https=1) or FTP into the download folder.\n"
         "\n"
         "  --help     show this text and exit\n"
         "  --version  show the version and exit\n"
         "  --print-lists  print the kept lists (KeepLists=1), one entry a line, and exit\n"
         "  --print-lists  print the kept lists (KeepLists=1), one entry a line, and exit\n"
         "\n"
         "Qt's own options (-platform offscreen, -display :0, ...) apply; other arguments are\n"
         "ignored. The settings are read from $XDG_CONFIG_HOME/Skelmer.ini "
         "(~/.config/Skelmer.ini)\n"
         "and set in the window's Configure dialog. A record of what happens (each URL's outcome,\n"
         "the messages queued or refused, the listener's state) goes to standard error.\n"
         "See skelmer(1).\n";
}

}  // namespace app
