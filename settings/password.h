// The protected form of the stored server password: "enc1:" and base64 of nonce and
// crypto_secretbox ciphertext, under a per-user key file made on the first save.
#pragma once

#include <cstddef>
#include <string>

#include "core/errors.h"
#include "settings/secret_key.h"  // the key, SecretKeyPath()

namespace settings {

// What starts a protected value; any other value is the plain password.
inline constexpr char kProtectedMark[] = "enc1:";

// Why a protected value cannot be opened, unless the key is exposed.
inline constexpr char kPasswordUnreadable[] =
    "The stored server password cannot be read; set it again and restart.";

// A protected value that cannot be opened (no key, wrong key, damaged text, or a key that
// others may read or change).
class EPasswordUnreadable : public core::Error {
 public:
  EPasswordUnreadable() : core::Error(kPasswordUnreadable) {}
  explicit EPasswordUnreadable(const std::string& text) : core::Error(text) {}
};

// The longest password whose protected form fits one value of the settings file.
constexpr size_t kMaxPasswordBytes = 1490;

// Throws core::Error "The server password is too long (at most 1490 bytes)." for a password
// longer than kMaxPasswordBytes, so that a save can refuse it before it writes anything.
void CheckPasswordLength(const std::string& plain);

// Protects `plain` (making the key file, mode 0600 in a 0700 folder, when missing). An empty
// password is stored as the empty value; a longer one than kMaxPasswordBytes is refused. A key file
// or folder that others may read or change is not used: core::Error names it, its mode and the
// chmod that mends it.
std::string ProtectPassword(const std::string& plain);

// Opens a stored value into `plain`: a value without the mark is the plain password, a marked one
// is opened with the key. Returns why it cannot be read, empty when `plain` holds the password:
// kPasswordUnreadable (no key, wrong key, damaged text), or for an exposed key the text of
// ProtectPassword's; `plain` is then empty. Throws core::Error only when libsodium cannot be set
// up.
std::string OpenStoredPassword(const std::string& stored, std::string& plain);

// OpenStoredPassword()'s plain password; throws EPasswordUnreadable with its reason, and
// core::Error as it does.
std::string UnprotectPassword(const std::string& stored);

}  // namespace settings
