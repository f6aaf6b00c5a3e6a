#include "settings/kept_lists_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "settings/file_util.h"

namespace settings {
namespace {

constexpr char kFileName[] = "lists.bin";
// Far beyond what three list boxes hold; a larger file is not read into memory.
constexpr off_t kMaxFileBytes = off_t{1} << 30;

std::string ErrnoText(int err) {
  return strerror(err);
}

// The whole file, or EKeptListsDamaged. Throws nothing else; a missing file is `missing`.
std::string ReadWholeFile(const std::string& path, bool& missing) {
  FdGuard fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  missing = fd.Get() < 0 && errno == ENOENT;
  if (fd.Get() < 0) throw EKeptListsDamaged(ErrnoText(errno));
  struct stat st;
  if (fstat(fd.Get(), &st) != 0) throw EKeptListsDamaged(ErrnoText(errno));
  if (!S_ISREG(st.st_mode)) throw EKeptListsDamaged("it is not a regular file");
  if (st.st_size > kMaxFileBytes) throw EKeptListsDamaged("it is larger than 1 GiB");
  std::string bytes(static_cast<size_t>(st.st_size), '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = read(fd.Get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EKeptListsDamaged(ErrnoText(errno));
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

// The key to open the file with. A missing key throws EKeptListsDamaged (nothing can open the
// file any more); one that cannot be used now (exposed, broken) throws core::Error.
void LoadKeyToOpen(SecretKey& key) {
  InitSodium();
  switch (LoadSecretKey(key)) {
    case KeyState::kRead:
      return;
    case KeyState::kMissing:
      throw EKeptListsDamaged("the password key " + SecretKeyPath() + " is missing");
    case KeyState::kBroken:
      throw core::Error("the password key " + SecretKeyPath() + " cannot be used");
  }
}

std::string AsideName(const std::string& path) {
  const time_t now = time(nullptr);
  struct tm utc;
  gmtime_r(&now, &utc);
  char stamp[32];
  strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
  return path + ".damaged-" + stamp;
}

// Moves `path` to a name of its own, never over another file; the problem text either way.
std::string MoveAside(const std::string& path, const std::string& why) {
  const std::string base = AsideName(path);
  std::string aside = base;
  int err = 0;
  for (int n = 1; n <= 100; ++n) {
    if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
      SyncFolder(ParentFolder(path));
      return "The kept lists in " + path + " cannot be read (" + why + "); the file was moved to " +
             aside + " and the lists start empty";
    }
    err = errno;
    if (err != EEXIST) break;
    aside = base + "-" + std::to_string(n);
  }
  return "The kept lists in " + path + " cannot be read (" + why + "), nor moved to " + aside +
         " (" + ErrnoText(err) + "); the lists start empty";
}

// A write killed between making its temporary file and the rename leaves that file behind.
void RemoveStaleTemporaries(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  const std::string prefix = std::string(".") + kFileName + ".";
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name.size() == prefix.size() + 6 && name.starts_with(prefix))
      unlinkat(dirfd(d), name.c_str(), 0);
  }
  closedir(d);
}

}  // namespace

std::string KeptListsPath() {
  return DataFolder() + "/" + kFileName;
}

std::string KeptListsLock::Lock() {
  const std::string dir = DataFolder();
  const std::string path = dir + "/lists.lock";
  if (!MakeFolders(dir, 0700)) return "Unable to write to " + dir;
  fd_.reset(open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd_) return "Unable to write to " + path;
  if (flock(fd_.get(), LOCK_EX | LOCK_NB) == 0) return "";
  fd_.reset();
  return "Another Skelmer keeps its lists in " + KeptListsPath() +
         ", so this one does not keep its own";
}

void WriteKeptLists(const KeptLists& lists) {
  SecretKey key;
  LoadOrMakeSecretKey(key);
  const std::string path = KeptListsPath();
  const std::string dir = ParentFolder(path);
  const core::Error refused("Unable to write to " + path);
  const std::string bytes = SealKeptLists(lists, key);
  TempFile tmp(dir, kFileName);
  if (tmp.Fd() < 0 || !WriteAll(tmp.Fd(), bytes) || !tmp.SyncAndClose() ||
      !tmp.ReplaceTarget(path)) {
    throw refused;
  }
}

KeptListsRead ReadKeptLists() {
  const std::string path = KeptListsPath();
  RemoveStaleTemporaries(ParentFolder(path));
  KeptListsRead read;
  bool missing = false;
  try {
    const std::string bytes = ReadWholeFile(path, missing);
    SecretKey key;
    LoadKeyToOpen(key);
    read.lists = OpenKeptLists(bytes, key);
  } catch (const EKeptListsDamaged& e) {
    if (!missing) read.problem = MoveAside(path, e.what());
  } catch (const core::Error& e) {
    // The file may be sound: it stays, and nothing replaces it before the key is mended.
    read.keep = false;
    read.problem = "The kept lists in " + path + " cannot be read now (" + e.what() +
                   "); the file stays as it is and the lists are not kept in this run";
  }
  return read;
}

}  // namespace settings
