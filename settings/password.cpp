#include "settings/password.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "settings/file_util.h"
#include "settings/ini_line.h"

namespace settings {
namespace {

constexpr std::string_view kMark = "enc1:";
constexpr int kVariant = sodium_base64_VARIANT_ORIGINAL;

constexpr size_t ProtectedLength(size_t plain) {
  return kMark.size() +
         sodium_base64_ENCODED_LEN(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain,
                                   kVariant) -
         1;
}
static_assert(ProtectedLength(kMaxPasswordBytes) <= kMaxValueLength &&
                  ProtectedLength(kMaxPasswordBytes + 1) > kMaxValueLength,
              "kMaxPasswordBytes is the longest password whose protected form reads back");

void InitSodium() {
  static const bool ok = sodium_init() >= 0;
  if (!ok) throw core::Error("Unable to initialise the password protection");
}

// The key, wiped from memory when it goes.
struct Key {
  unsigned char bytes[crypto_secretbox_KEYBYTES];
  Key() = default;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() { sodium_memzero(bytes, sizeof bytes); }
};

enum class KeyState { kRead, kMissing, kBroken };

// Read or write access for group or others: the key, or the folder that holds it, is exposed.
constexpr mode_t kExposedBits = S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;

// A path as one word of a shell command line.
std::string ShellWord(const std::string& path) {
  if (path.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
                             "/._-+,:@%=") == std::string::npos) {
    return path;
  }
  std::string quoted = "'";
  for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// As ssh does with a private key: the key is not used, and the operator is told how to mend it.
core::Error Exposed(const char* kind, const std::string& path, mode_t mode, const char* fix) {
  char octal[8];
  snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(mode & 07777));
  return core::Error(std::string("The password key ") + kind + " " + path + " has mode " + octal +
                     ", so others may read or change it; chmod " + fix + " " + ShellWord(path) +
                     " mends it");
}

// Throws Exposed() when the folder of the key may be read or changed by others.
void CheckKeyFolder(const std::string& path) {
  const std::string dir = ParentFolder(path);
  struct stat st;
  if (stat(dir.c_str(), &st) == 0 && (st.st_mode & kExposedBits) != 0)
    throw Exposed("folder", dir, st.st_mode, "700");
}

// Reads the key file; a file of any other size or kind is broken, never replaced. A key file
// that others may read or change throws Exposed().
KeyState LoadKey(const std::string& path, Key& key) {
  CheckKeyFolder(path);
  FdGuard fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.Get() < 0) return errno == ENOENT ? KeyState::kMissing : KeyState::kBroken;
  struct stat st;
  if (fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != sizeof key.bytes) {
    return KeyState::kBroken;
  }
  if ((st.st_mode & kExposedBits) != 0) throw Exposed("file", path, st.st_mode, "600");
  size_t got = 0;
  while (got < sizeof key.bytes) {
    ssize_t n = read(fd.Get(), key.bytes + got, sizeof key.bytes - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return KeyState::kBroken;
    got += static_cast<size_t>(n);
  }
  return KeyState::kRead;
}

core::Error BrokenKey(const std::string& path) {
  return core::Error("The password key file " + path +
                     " cannot be used; move it away so that a new one is made");
}

// Makes the key file. link() publishes it only if no other process made one meanwhile, so an
// existing key is never overwritten.
void MakeKey(const std::string& path, Key& key) {
  const core::Error refused("Unable to write to " + path);
  std::string dir = ParentFolder(path);
  if (!MakeFolders(dir, 0700)) throw refused;
  randombytes_buf(key.bytes, sizeof key.bytes);
  TempFile tmp(dir, "secret.key");
  if (tmp.Fd() < 0 ||
      !WriteAll(tmp.Fd(),
                std::string_view(reinterpret_cast<const char*>(key.bytes), sizeof key.bytes)) ||
      !tmp.SyncAndClose()) {
    throw refused;
  }
  if (link(tmp.Path().c_str(), path.c_str()) == 0) {
    SyncFolder(dir);
    return;
  }
  if (errno != EEXIST) throw refused;
  if (LoadKey(path, key) != KeyState::kRead) throw BrokenKey(path);
}

std::string DataHome() {
  const char* xdg = getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') return xdg;
  return HomeFolder() + "/.local/share";
}

}  // namespace

std::string SecretKeyPath() {
  return DataHome() + "/skelmer/secret.key";
}

void CheckPasswordLength(const std::string& plain) {
  if (plain.size() > kMaxPasswordBytes) {
    throw core::Error("The server password is too long (at most " +
                      std::to_string(kMaxPasswordBytes) + " bytes).");
  }
}

std::string ProtectPassword(const std::string& plain) {
  if (plain.empty()) return "";
  CheckPasswordLength(plain);
  InitSodium();
  const std::string path = SecretKeyPath();
  Key key;
  switch (LoadKey(path, key)) {
    case KeyState::kRead:
      break;
    case KeyState::kMissing:
      MakeKey(path, key);
      break;
    case KeyState::kBroken:
      throw BrokenKey(path);
  }
  std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES +
                                 plain.size());
  unsigned char* nonce = box.data();
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce,
                        key.bytes);
  std::string text(sodium_base64_ENCODED_LEN(box.size(), kVariant), '\0');
  sodium_bin2base64(text.data(), text.size(), box.data(), box.size(), kVariant);
  text.resize(text.size() - 1);  // the terminating NUL
  return std::string(kMark) + text;
}

std::string UnprotectPassword(const std::string& stored) {
  if (!stored.starts_with(kMark)) return stored;
  InitSodium();
  std::string_view text = std::string_view(stored).substr(kMark.size());
  std::vector<unsigned char> box(text.size() / 4 * 3 + 3);
  size_t box_len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(box.data(), box.size(), text.data(), text.size(), nullptr, &box_len, &end,
                        kVariant) != 0 ||
      end != text.data() + text.size() ||
      box_len < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
    throw EPasswordUnreadable();
  }
  Key key;
  KeyState state;
  try {
    state = LoadKey(SecretKeyPath(), key);
  } catch (const core::Error& exposed) {
    throw EPasswordUnreadable(exposed.what());
  }
  if (state != KeyState::kRead) throw EPasswordUnreadable();
  const unsigned char* nonce = box.data();
  const unsigned char* cipher = nonce + crypto_secretbox_NONCEBYTES;
  size_t cipher_len = box_len - crypto_secretbox_NONCEBYTES;
  std::string plain(cipher_len - crypto_secretbox_MACBYTES, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), cipher, cipher_len,
                                 nonce, key.bytes) != 0) {
    throw EPasswordUnreadable();
  }
  return plain;
}

}  // namespace settings
