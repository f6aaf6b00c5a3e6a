#include "fetch/local_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <utility>

#include "core/errors.h"
#include "core/fd_io.h"
#include "fetch/download_folder.h"

namespace fetch {

bool IsBareFileName(const std::string& name, std::string_view separators) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(separators) == std::string::npos;
}

namespace {

// A file-size limit must end the transfer as a write error, not kill the program.
void IgnoreFileSizeSignal() {
  static std::once_flag once;
  std::call_once(once, [] { std::signal(SIGXFSZ, SIG_IGN); });
}

std::string RandomSuffix() {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[6] = {};
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    static unsigned counter = 0;  // uniqueness is what counts; O_EXCL checks it
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(++counter * 37u + ::getpid());
  }
  std::string suffix;
  for (unsigned char b : bytes) suffix += kChars[b % (sizeof kChars - 1)];
  return suffix;
}

// Whether `name` in `dir` is missing (ENOENT) or a regular file; anything else is refused.
bool MissingOrRegular(int dir, const std::string& name) {
  struct stat st {};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  return S_ISREG(st.st_mode);
}

bool Exists(int dir, const std::string& name) {
  struct stat st {};
  return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

}  // namespace

LocalFile::~LocalFile() {
  Fail();
}

bool LocalFile::Create(const std::string& folder, const std::string& name) {
  Remove();  // a redirect's body, kept until this one comes
  copy_from_pipe_ = false;
  write_errno_ = 0;
  IgnoreFileSizeSignal();
  if (name.find('\0') != std::string::npos) return false;
  core::UniqueFd dir = OpenDownloadFolder(folder);
  if (!MissingOrRegular(dir.Get(), name)) return false;
  for (int tries = 0; tries < 100; ++tries) {
    std::string part = PartFileName(name, RandomSuffix());
    // O_EXCL and O_NOFOLLOW: never an existing file or a link; the mode comes from the umask.
    core::UniqueFd fd(::openat(dir.Get(), part.c_str(),
                               O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd && errno == EEXIST) continue;
    if (!fd) {
      ThrowIfFolderShortage(errno, folder);
      return false;
    }
    folder_ = folder;
    name_ = name;
    part_ = std::move(part);
    dir_ = std::move(dir);
    fd_ = std::move(fd);
    return true;
  }
  return false;
}

void LocalFile::Write(const char* data, size_t size) {
  if (const int err = WriteErrno(data, size)) ThrowWriteError(err);
}

void LocalFile::WriteHoldingError(const char* data, size_t size) noexcept {
  (void)WriteErrno(data, size);
}

int LocalFile::WriteErrno(const char* data, size_t size) noexcept {
  if (size > 0 && !fd_) return write_errno_ ? write_errno_ : EBADF;
  if (size > 0 && !core::WriteAll(fd_.Get(), std::string_view(data, size))) write_errno_ = errno;
  return write_errno_;  // an earlier piece that did not reach the file fails this one too
}

void LocalFile::ThrowWriteError(int err) {
  if (err == ENOSPC || err == EDQUOT || err == EROFS) {
    const std::string folder = folder_;
    Remove();
    ThrowIfFolderShortage(err, folder);
  }
  throw core::Error("Stream write error");
}

void LocalFile::WriteFromPipe(int pipe_fd, size_t size) {
  while (size > 0 && !copy_from_pipe_) {
    if (!fd_) throw core::Error("Stream write error");
    ssize_t n = ::splice(pipe_fd, nullptr, fd_.Get(), nullptr, size, SPLICE_F_MOVE);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EINVAL || errno == ENOSYS)) {
      copy_from_pipe_ = true;  // nothing was moved; copy this file's data from now on
      break;
    }
    if (n <= 0) ThrowWriteError(n < 0 ? errno : ENOSPC);
    size -= static_cast<size_t>(n);
  }
  char buf[16384];
  while (size > 0) {
    const ssize_t n = core::ReadSome(pipe_fd, buf, std::min(size, sizeof buf));
    if (n <= 0) throw core::Error("Stream write error");
    Write(buf, static_cast<size_t>(n));
    size -= static_cast<size_t>(n);
  }
}

bool LocalFile::Commit() {
  if (!fd_) return false;
  fd_.Reset();
  // A link or folder that took the name meanwhile is not replaced: as at Create.
  const bool allowed = MissingOrRegular(dir_.Get(), name_);
  if (allowed && ::renameat(dir_.Get(), part_.c_str(), dir_.Get(), name_.c_str()) == 0) {
    Forget();
    return true;
  }
  const int err = allowed ? errno : 0;
  ::unlinkat(dir_.Get(), part_.c_str(), 0);
  Forget();
  ThrowIfFolderShortage(err, folder_);  // the folder went away under the transfer, ...
  return false;
}

void LocalFile::Fail() noexcept {
  if (!fd_) return;
  fd_.Reset();
  // Never over an existing name: a file that came meanwhile stays too.
  if (Exists(dir_.Get(), name_) ||
      ::renameat2(dir_.Get(), part_.c_str(), dir_.Get(), name_.c_str(), RENAME_NOREPLACE) != 0)
    ::unlinkat(dir_.Get(), part_.c_str(), 0);
  Forget();
}

void LocalFile::Remove() noexcept {
  if (!fd_) return;
  fd_.Reset();
  ::unlinkat(dir_.Get(), part_.c_str(), 0);
  Forget();
}

void LocalFile::Forget() noexcept {
  dir_.Reset();
  part_.clear();
}

}  // namespace fetch
