#include "fetch/body_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace fetch {
namespace {

// The pipe's size after asking for kPipeSize; a system that refuses keeps its own size.
size_t Enlarge(int pipe_fd) {
  const int given = fcntl(pipe_fd, F_SETPIPE_SZ, static_cast<int>(kPipeSize));
  if (given > 0) return static_cast<size_t>(given);
  const int kept = fcntl(pipe_fd, F_GETPIPE_SZ);
  return kept > 0 ? static_cast<size_t>(kept) : kMaxPiece;
}

}  // namespace

BodyPipe::BodyPipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) == 0) {
    read_end_.Reset(fds[0]);
    write_end_.Reset(fds[1]);
    piece_size_ = Enlarge(write_end_.Get());
  } else {
    buffer_.reset(new char[kMaxPiece]);
  }
}

size_t BodyPipe::MovePiece(net::Socket& socket, LocalFile& file, net::ProgressLimit& limit,
                           size_t max) {
  max = std::min(max, piece_size_);
  if (read_end_) {
    const size_t n = socket.SpliceTo(write_end_.Get(), max, limit);
    if (n > 0) file.WriteFromPipe(read_end_.Get(), n);
    return n;
  }
  const size_t n = socket.Read(buffer_.get(), max, limit);
  if (n > 0) file.Write(buffer_.get(), n);
  return n;
}

}  // namespace fetch
