// A file that receives downloaded bytes, created directly in the download folder (the current
// directory) and never through a link or in another folder.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/unique_fd.h"

namespace fetch {

// Whether `name` can only name a file directly in the current directory: not empty, not "." or
// "..", and holding none of `separators` (the characters that would make it a path).
bool IsBareFileName(const std::string& name, std::string_view separators);

class LocalFile {
 public:
  LocalFile() = default;
  ~LocalFile() = default;  // closes
  LocalFile(const LocalFile&) = delete;
  LocalFile& operator=(const LocalFile&) = delete;

  // Makes `name` in the current directory as a new file (mode 0666 less the umask): an existing
  // regular file of that name is unlinked first, so its other names keep their content; an
  // existing link, FIFO, device or folder is refused, and so is a name that reappears between
  // the unlink and the creation. The caller checks that the name is a bare file name first.
  // Returns false when the file cannot be made; throws core::ELocalShortage when this machine
  // lacks descriptors or memory for it.
  bool Create(const std::string& name);

  // Writes all bytes; throws core::Error "Stream write error" when they cannot be written
  // (disk full, file-size limit, ...).
  void Write(const char* data, size_t size);
  // Write that answers false where Write throws.
  bool TryWrite(const char* data, size_t size) noexcept;

  // Writes the `size` bytes waiting in the pipe `pipe_fd`, moved by the kernel where the file
  // system allows; the same errors as Write.
  void WriteFromPipe(int pipe_fd, size_t size);

  void Close();  // harmless when closed
  bool IsOpen() const { return fd_.Valid(); }

 private:
  core::UniqueFd fd_;
  bool copy_from_pipe_ = false;  // the file system cannot splice
};

}  // namespace fetch
