// The protected form of the stored server password: "enc1:" and base64 of nonce and
// crypto_secretbox ciphertext, under a per-user key file made on the first save.
#pragma once

#include <string>

#include "core/errors.h"

namespace settings {

// A protected value that cannot be opened (no key, wrong key, damaged text).
class EPasswordUnreadable : public core::Error {
 public:
  EPasswordUnreadable()
      : core::Error("The stored server password cannot be read; set it again and restart.") {}
};

// $XDG_DATA_HOME/skelmer/secret.key, else $HOME/.local/share/skelmer/secret.key.
std::string SecretKeyPath();

// Protects `plain` (making the key file, mode 0600 in a 0700 folder, when missing). An empty
// password is stored as the empty value.
std::string ProtectPassword(const std::string& plain);

// A value without the mark is the plain password; a marked value is opened or
// EPasswordUnreadable is thrown.
std::string UnprotectPassword(const std::string& stored);

}  // namespace settings
