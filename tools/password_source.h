// Where skelmer-send takes the server password from, and the refusals: a source that gives no
// password never turns into the empty password, which goes out only when asked for.
#pragma once

#include <optional>
#include <string>

namespace tools {

struct PasswordChoice {
  std::optional<std::string> file;  // --password-file
  bool empty = false;               // --empty-password
};

struct PasswordResult {
  std::string password;
  std::string refusal;  // why there is none, naming the source; "" when there is one
};

// In this order: the file's first line (without its line end), the empty password, the
// SKELMER_PASSWORD environment variable, a prompt on the terminal.
PasswordResult TakePassword(const PasswordChoice& choice);

}  // namespace tools
