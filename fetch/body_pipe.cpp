#include "fetch/body_pipe.h"

#include <fcntl.h>
#include <unistd.h>

namespace fetch {

BodyPipe::BodyPipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) == 0) {
    read_end_.reset(fds[0]);
    write_end_.reset(fds[1]);
  } else {
    buffer_.reset(new char[kMaxPiece]);
  }
}

size_t BodyPipe::MovePiece(net::Socket& socket, LocalFile& file, net::ProgressLimit& limit,
                           size_t max) {
  if (read_end_) {
    const size_t n = socket.SpliceTo(write_end_.get(), max, limit);
    if (n > 0) file.WriteFromPipe(read_end_.get(), n);
    return n;
  }
  const size_t n = socket.Read(buffer_.get(), max, limit);
  if (n > 0) file.Write(buffer_.get(), n);
  return n;
}

}  // namespace fetch
