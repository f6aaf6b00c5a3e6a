#include "settings/kept_lists_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "core/fd_io.h"
#include "core/unique_fd.h"
#include "settings/file_util.h"

namespace settings {
namespace {

constexpr char kFileName[] = "lists.bin";
// Far beyond what three list boxes hold; a larger file is not read into memory.
constexpr off_t kMaxFileBytes = off_t{1} << 30;

std::string ErrnoText(int err) {
  return strerror(err);
}

// Reads into `bytes` up to its size or the end of the file, and keeps what came; the error's
// text, empty when there is none.
std::string ReadUpTo(int fd, std::string& bytes) {
  const ssize_t got = core::ReadFull(fd, bytes.data(), bytes.size());
  if (got < 0) return ErrnoText(errno);
  bytes.resize(static_cast<size_t>(got));
  return "";
}

// A file's bytes, or why they cannot be read.
struct WholeFile {
  std::string bytes;
  std::string damage;  // empty when `bytes` are the file's
  bool missing = false;
};

WholeFile ReadWholeFile(const std::string& path) {
  WholeFile file;
  core::UniqueFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st;
  if (fd.Get() < 0) {
    file.missing = errno == ENOENT;
    file.damage = ErrnoText(errno);
  } else if (fstat(fd.Get(), &st) != 0) {
    file.damage = ErrnoText(errno);
  } else if (!S_ISREG(st.st_mode)) {
    file.damage = "it is not a regular file";
  } else if (st.st_size > kMaxFileBytes) {
    file.damage = "it is larger than 1 GiB";
  } else {
    file.bytes.assign(static_cast<size_t>(st.st_size), '\0');
    file.damage = ReadUpTo(fd.Get(), file.bytes);
  }
  return file;
}

// What keeps the kept lists from being read: damage moves the file aside, a key that cannot be
// used now keeps it.
struct Unread {
  std::string why;  // empty when nothing does
  bool damaged = true;
};

// The key to open the file with. A missing key is damage (nothing can open the file any more);
// one that cannot be used now (exposed, broken, or no libsodium) is not.
Unread LoadKeyToOpen(SecretKey& key) {
  const core::Answer<> sodium = TryInitSodium();
  if (!sodium) return {sodium.Why(), false};
  if (const KeyAnswer read = TryLoadSecretKey(key); !read)
    return {read.Why(), read.Code() == KeyState::kMissing};
  return {};
}

// Reads and opens the file at `path` into `lists`; nothing keeps a missing file from being read.
Unread ReadAndOpen(const std::string& path, KeptLists& lists) {
  const WholeFile file = ReadWholeFile(path);
  if (file.missing) return {};
  if (!file.damage.empty()) return {file.damage, true};
  SecretKey key;
  Unread unread = LoadKeyToOpen(key);
  if (!unread.why.empty()) return unread;
  core::Answer<KeptLists> opened = TryOpenKeptLists(file.bytes, key);
  if (!opened) return {opened.Why(), true};
  lists = std::move(opened).Value();
  return {};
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

void WriteKeptLists(const KeptLists& lists) {
  SecretKey key;
  LoadOrMakeSecretKey(key);
  const std::string path = KeptListsPath();
  const std::string dir = ParentFolder(path);
  const core::Error refused("Unable to write to " + path);
  const std::string bytes = SealKeptLists(lists, key);
  TempFile tmp(dir, kFileName);
  if (tmp.Fd() < 0 || !core::WriteAll(tmp.Fd(), bytes) || !tmp.SyncAndClose() ||
      !tmp.ReplaceTarget(path)) {
    throw refused;
  }
}

KeptListsRead ReadKeptLists() {
  const std::string path = KeptListsPath();
  RemoveStaleTemporaries(ParentFolder(path));
  KeptListsRead read;
  const Unread unread = ReadAndOpen(path, read.lists);
  if (unread.why.empty()) return read;
  if (unread.damaged) {
    read.problem = MoveAside(path, unread.why);
    return read;
  }
  // The file may be sound: it stays, and nothing replaces it before the key is mended.
  read.keep = false;
  read.problem = "The kept lists in " + path + " cannot be read now (" + unread.why +
                 "); the file stays as it is and the lists are not kept in this run";
  return read;
}

}  // namespace settings
