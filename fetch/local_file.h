// A file that receives downloaded bytes in the download folder, never through a link or in
// another folder. The bytes go to a hidden temporary beside it, which becomes the file only when
// the transfer succeeded, so a failed transfer never replaces a file that was there.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/unique_fd.h"

namespace fetch {

// Whether `name` can only name a file directly in the download folder: not empty, not "." or
// "..", and holding none of `separators` (the characters that would make it a path).
bool IsBareFileName(const std::string& name, std::string_view separators);

class LocalFile {
 public:
  LocalFile() = default;
  ~LocalFile();  // a file still open ends as Fail says
  LocalFile(const LocalFile&) = delete;
  LocalFile& operator=(const LocalFile&) = delete;

  // Makes the temporary for `name` in `folder` (opened by its path now), ".NAME.XXXXXX.part", as
  // a new file (mode 0666 less the umask); the temporary of an earlier Create is removed. A link,
  // FIFO, device or folder of that name is refused, and so is a name the file system refuses:
  // false. The caller checks that the name is a bare file name first. Throws core::ELocalShortage
  // when the folder is gone or cannot take files, or this machine lacks descriptors or memory for
  // it.
  bool Create(const std::string& folder, const std::string& name);

  // Writes all bytes; throws core::Error "Stream write error" when they cannot be written
  // (file-size limit, I/O error, ...), and core::ELocalShortage, the temporary removed, when the
  // disk or the quota is full or the folder cannot take them.
  void Write(const char* data, size_t size);
  // Write for a destructor, where nothing may leave: throws nothing, and the error that Write
  // would throw waits for the next Write.
  void WriteHoldingError(const char* data, size_t size) noexcept;

  // Writes the `size` bytes waiting in the pipe `pipe_fd`, moved by the kernel where the file
  // system allows; the same errors as Write.
  void WriteFromPipe(int pipe_fd, size_t size);

  // The transfer succeeded: the temporary replaces the file of that name (its other names keep
  // their content). False when it cannot (the name has become a folder or a link meanwhile):
  // the temporary is removed; throws core::ELocalShortage, the temporary removed, when the
  // folder has gone meanwhile or cannot take the file.
  bool Commit();
  // The transfer failed or was cancelled: a file of that name that was there stays untouched
  // and the temporary goes; when none is there, the temporary takes the name, so what came is
  // kept. Harmless when closed.
  void Fail() noexcept;
  // A shortage of this machine ended the transfer: the temporary goes. Harmless when closed.
  void Remove() noexcept;

  bool IsOpen() const { return fd_.Valid(); }

 private:
  // 0 once the bytes are written, else the errno of the write that failed (EBADF for a closed
  // file), this one's or an earlier one's.
  int WriteErrno(const char* data, size_t size) noexcept;
  // Throws for the errno of a failed write, after removing the temporary where it is a shortage.
  [[noreturn]] void ThrowWriteError(int err);
  void Forget() noexcept;

  std::string folder_;
  std::string name_;
  std::string part_;  // the temporary's name in the folder
  core::UniqueFd dir_;
  core::UniqueFd fd_;
  int write_errno_ = 0;          // of the last write that failed
  bool copy_from_pipe_ = false;  // the file system cannot splice
};

}  // namespace fetch
