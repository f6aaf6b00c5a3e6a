#include "fetch/local_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <utility>

#include "core/errors.h"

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

// Writing into an existing file would write through every other name of its inode and keep its
// mode, so a regular file goes first; a link, FIFO, device or folder of that name is refused.
bool RemoveOldFile(const std::string& name) {
  struct stat st {};
  if (::lstat(name.c_str(), &st) != 0) return errno == ENOENT;
  if (!S_ISREG(st.st_mode)) return false;
  return ::unlink(name.c_str()) == 0 || errno == ENOENT;
}

}  // namespace

bool LocalFile::Create(const std::string& name) {
  Close();
  copy_from_pipe_ = false;
  IgnoreFileSizeSignal();
  if (name.find('\0') != std::string::npos || !RemoveOldFile(name)) return false;
  // O_EXCL: a name that reappeared since the unlink is refused, never opened; the mode comes
  // from the umask alone.
  core::UniqueFd fd(
      ::open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!fd && core::IsLocalShortage(errno)) throw core::ELocalShortage(core::InOutErrorText(errno));
  if (!fd) return false;
  fd_ = std::move(fd);
  return true;
}

void LocalFile::Write(const char* data, size_t size) {
  if (!TryWrite(data, size)) throw core::Error("Stream write error");
}

bool LocalFile::TryWrite(const char* data, size_t size) noexcept {
  while (size > 0) {
    if (!fd_) return false;
    ssize_t n = ::write(fd_.Get(), data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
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
    if (n <= 0) throw core::Error("Stream write error");
    size -= static_cast<size_t>(n);
  }
  char buf[16384];
  while (size > 0) {
    ssize_t n = ::read(pipe_fd, buf, std::min(size, sizeof buf));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw core::Error("Stream write error");
    Write(buf, static_cast<size_t>(n));
    size -= static_cast<size_t>(n);
  }
}

void LocalFile::Close() {
  fd_.Reset();
}

}  // namespace fetch
