// The arguments the program answers before anything starts: --help, --version and
// --print-lists. Qt reads
// its own arguments (-platform, -display, ...) later; every other argument is ignored.
#pragma once

#include <string>

namespace app {

enum class CommandLineAsk { kRun, kHelp, kVersion, kPrintLists };

// The first of "--help", "--version" and "--print-lists" among the arguments after the program's
// name, or kRun when neither is there.
CommandLineAsk ReadCommandLine(int argc, char** argv);

// The text for standard output: usage for kHelp, "skelmer <version>" for kVersion; empty for
// kPrintLists, which app/print_lists answers.
std::string CommandLineAnswer(CommandLineAsk ask);

}  // namespace app
