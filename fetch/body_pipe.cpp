#include "fetch/body_pipe.h"

#include <fcntl.h>
#include <unistd.h>

namespace fetch {

BodyPipe::BodyPipe() {
  if (::pipe2(fds_, O_CLOEXEC) != 0) {
    fds_[0] = fds_[1] = -1;
    buffer_.reset(new char[kMaxPiece]);
  }
}

BodyPipe::~BodyPipe() {
  if (fds_[0] >= 0) ::close(fds_[0]);
  if (fds_[1] >= 0) ::close(fds_[1]);
}

size_t BodyPipe::MovePiece(net::Socket& socket, LocalFile& file, net::Millis idle_limit) {
  if (fds_[0] >= 0) {
    const size_t n = socket.SpliceTo(fds_[1], kMaxPiece, idle_limit);
    if (n > 0) file.WriteFromPipe(fds_[0], n);
    return n;
  }
  const size_t n = socket.Read(buffer_.get(), kMaxPiece, idle_limit);
  if (n > 0) file.Write(buffer_.get(), n);
  return n;
}

}  // namespace fetch
