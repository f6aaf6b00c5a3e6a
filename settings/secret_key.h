// The per-user key that protects what the program keeps about the user's secrets (the server
// password, the kept lists): 32 random bytes in a file of the program's data folder, made on the
// first save, used only while nobody else may read or change it.
#pragma once

#include <sodium.h>

#include <string>
#include <string_view>

#include "core/answer.h"
#include "core/errors.h"

namespace settings {

// $XDG_DATA_HOME/skelmer, else $HOME/.local/share/skelmer.
std::string DataFolder();

// DataFolder()/secret.key.
std::string SecretKeyPath();

// Sets up libsodium: done, or "Unable to initialise the password protection". Cheap after the
// first call.
core::Answer<> TryInitSodium();

// TryInitSodium(), throwing core::Error with its text when libsodium cannot be set up.
void InitSodium();

// The key, wiped from memory when it goes.
struct SecretKey {
  unsigned char bytes[crypto_secretbox_KEYBYTES];
  SecretKey() = default;
  SecretKey(const SecretKey&) = delete;
  SecretKey& operator=(const SecretKey&) = delete;
  ~SecretKey() { sodium_memzero(bytes, sizeof bytes); }
};

// What became of a key read: kRead (first, so that it is the code of a done answer), or why not.
enum class KeyState { kRead, kMissing, kBroken, kExposed };
using KeyAnswer = core::Answer<void, KeyState>;

// Reads the key file at SecretKeyPath(): done, or why not. kMissing: "the password key PATH is
// missing"; kBroken, a file of any other size or kind (never replaced): "the password key PATH
// cannot be used"; kExposed, a key file or folder that others may read or change, or that
// belongs to another user (not read): names it, its mode and the chmod that mends it. Throws
// nothing of its own.
KeyAnswer TryLoadSecretKey(SecretKey& key);

// Reads the key, making the file (mode 0600 in a 0700 folder) when it is missing. Throws
// core::Error for a broken or exposed key or one that cannot be made.
void LoadOrMakeSecretKey(SecretKey& key);

// What SealWithKey adds to its clear text: the nonce before the box, the tag inside it.
inline constexpr size_t kSealedOverhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;

// `clear` sealed with `key` under a fresh random nonce: the nonce, then the box. Needs
// InitSodium().
std::string SealWithKey(std::string_view clear, const SecretKey& key);

// Opens what SealWithKey made into `clear`; false when it is cut short or `key` does not open
// it. Needs InitSodium().
bool OpenWithKey(std::string_view sealed, const SecretKey& key, std::string& clear);

}  // namespace settings
