#include "settings/secret_key.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/fd_io.h"
#include "core/unique_fd.h"
#include "settings/file_util.h"

namespace settings {
namespace {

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
std::string Exposed(const char* kind, const std::string& path, mode_t mode, const char* fix) {
  char octal[8];
  snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(mode & 07777));
  return std::string("The password key ") + kind + " " + path + " has mode " + octal +
         ", so others may read or change it; chmod " + fix + " " + ShellWord(path) + " mends it";
}

// A key or folder of another user: that user may read or replace it whatever its mode.
std::string OwnedByOther(const char* kind, const std::string& path, uid_t owner) {
  return std::string("The password key ") + kind + " " + path + " belongs to user " +
         std::to_string(owner) + ", not to this user (" + std::to_string(geteuid()) +
         "), so it may be read or changed by another; chown " + std::to_string(geteuid()) + " " +
         ShellWord(path) + " mends it";
}

// Exposed() when the folder of the key may be read or changed by others, else empty.
std::string ExposedFolder(const std::string& path) {
  const std::string dir = ParentFolder(path);
  struct stat st;
  if (stat(dir.c_str(), &st) != 0) return "";
  if ((st.st_mode & kExposedBits) != 0) return Exposed("folder", dir, st.st_mode, "700");
  if (st.st_uid != geteuid()) return OwnedByOther("folder", dir, st.st_uid);
  return "";
}

KeyAnswer Missing(const std::string& path) {
  return {core::Reason{"the password key " + path + " is missing"}, KeyState::kMissing};
}

KeyAnswer Broken(const std::string& path) {
  return {core::Reason{"the password key " + path + " cannot be used"}, KeyState::kBroken};
}

KeyAnswer ReadKey(const std::string& path, SecretKey& key) {
  if (std::string exposed = ExposedFolder(path); !exposed.empty())
    return {core::Reason{std::move(exposed)}, KeyState::kExposed};
  core::UniqueFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.Get() < 0) return errno == ENOENT ? Missing(path) : Broken(path);
  struct stat st;
  if (fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != sizeof key.bytes) {
    return Broken(path);
  }
  if ((st.st_mode & kExposedBits) != 0)
    return {core::Reason{Exposed("file", path, st.st_mode, "600")}, KeyState::kExposed};
  if (st.st_uid != geteuid())
    return {core::Reason{OwnedByOther("file", path, st.st_uid)}, KeyState::kExposed};
  const ssize_t got = core::ReadFull(fd.Get(), key.bytes, sizeof key.bytes);
  if (got != static_cast<ssize_t>(sizeof key.bytes)) return Broken(path);
  return {};
}

// ReadKey() with the exposed key thrown.
KeyState LoadKey(const std::string& path, SecretKey& key) {
  const KeyAnswer read = ReadKey(path, key);
  if (read.Code() == KeyState::kExposed) throw core::Error(read.Why());
  return read.Code();
}

core::Error BrokenKey(const std::string& path) {
  return core::Error("The password key file " + path +
                     " cannot be used; move it away so that a new one is made");
}

// Makes the key file. link() publishes it only if no other process made one meanwhile, so an
// existing key is never overwritten.
void MakeKey(const std::string& path, SecretKey& key) {
  const core::Error refused("Unable to write to " + path);
  std::string dir = ParentFolder(path);
  if (!MakeFolders(dir, 0700)) throw refused;
  randombytes_buf(key.bytes, sizeof key.bytes);
  TempFile tmp(dir, "secret.key");
  if (tmp.Fd() < 0 ||
      !core::WriteAll(
          tmp.Fd(), std::string_view(reinterpret_cast<const char*>(key.bytes), sizeof key.bytes)) ||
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

}  // namespace

std::string DataFolder() {
  const char* xdg = getenv("XDG_DATA_HOME");
  const std::string home = xdg && xdg[0] == '/' ? std::string(xdg) : HomeFolder() + "/.local/share";
  return home + "/skelmer";
}

std::string SecretKeyPath() {
  return DataFolder() + "/secret.key";
}

core::Answer<> TryInitSodium() {
  static const bool ok = sodium_init() >= 0;
  if (ok) return {};
  return core::Reason{"Unable to initialise the password protection"};
}

void InitSodium() {
  const core::Answer<> sodium = TryInitSodium();
  if (!sodium) throw core::Error(sodium.Why());
}

KeyAnswer TryLoadSecretKey(SecretKey& key) {
  return ReadKey(SecretKeyPath(), key);
}

void LoadOrMakeSecretKey(SecretKey& key) {
  InitSodium();
  const std::string path = SecretKeyPath();
  const KeyAnswer read = ReadKey(path, key);
  switch (read.Code()) {
    case KeyState::kRead:
      return;
    case KeyState::kMissing:
      return MakeKey(path, key);
    case KeyState::kBroken:
      throw BrokenKey(path);
    case KeyState::kExposed:
      throw core::Error(read.Why());
  }
}

std::string SealWithKey(std::string_view clear, const SecretKey& key) {
  std::string sealed(kSealedOverhead + clear.size(), '\0');
  auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(clear.data()), clear.size(), nonce,
                        key.bytes);
  return sealed;
}

bool OpenWithKey(std::string_view sealed, const SecretKey& key, std::string& clear) {
  if (sealed.size() < kSealedOverhead) return false;
  const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.data());
  const std::string_view box = sealed.substr(crypto_secretbox_NONCEBYTES);
  clear.assign(sealed.size() - kSealedOverhead, '\0');
  return crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(clear.data()),
                                    reinterpret_cast<const unsigned char*>(box.data()), box.size(),
                                    nonce, key.bytes) == 0;
}

}  // namespace settings
