// Asking for a secret on the controlling terminal without echo. The terminal's settings come
// back on every way out of the prompt: the answer, end of input, and SIGINT, SIGTERM, SIGQUIT
// (then the signal ends the program as it would have) and SIGTSTP (the program stops with echo
// on; when it is resumed, echo goes off again and the prompt goes on).
#pragma once

#include <optional>
#include <string>

namespace tools {

// Writes `prompt` to /dev/tty and reads one line without its line end; nullopt when there is
// no terminal. Not thread-safe: one prompt at a time in the process.
std::optional<std::string> AskOnTerminal(const std::string& prompt);

}  // namespace tools
