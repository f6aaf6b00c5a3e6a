#include "net/tls_socket_bio.h"

#include <openssl/bio.h>
#include <sys/socket.h>

#include <cerrno>

namespace net {
namespace {

SocketBioState& StateOf(BIO* bio) {
  return *static_cast<SocketBioState*>(BIO_get_data(bio));
}

// Shared ending of one call: bytes moved, would block (retry), the peer's close, or an error.
int Finish(BIO* bio, ssize_t n, size_t* moved, bool reading) {
  SocketBioState& state = StateOf(bio);
  BIO_clear_retry_flags(bio);
  if (n > 0) {
    *moved = static_cast<size_t>(n);
    return 1;
  }
  *moved = 0;
  const int err = n < 0 ? errno : 0;
  if (n < 0 && (err == EAGAIN || err == EINTR)) {
    reading ? BIO_set_retry_read(bio) : BIO_set_retry_write(bio);
    return 0;
  }
  if (n == 0 || err == ENOTCONN) {
    state.eof = true;
    return 0;
  }
  state.last_errno = err;
  return 0;
}

int Read(BIO* bio, char* buf, size_t len, size_t* moved) {
  SocketBioState& state = StateOf(bio);
  if (!state.socket->IsOpen()) return Finish(bio, 0, moved, true);
  return Finish(bio, ::recv(state.socket->Fd(), buf, len, 0), moved, true);
}

int Write(BIO* bio, const char* buf, size_t len, size_t* moved) {
  SocketBioState& state = StateOf(bio);
  if (!state.socket->IsOpen()) {
    errno = ENOTCONN;
    return Finish(bio, -1, moved, false);
  }
  return Finish(bio, ::send(state.socket->Fd(), buf, len, MSG_NOSIGNAL), moved, false);
}

long Control(BIO* bio, int cmd, long, void*) {
  switch (cmd) {
    case BIO_CTRL_FLUSH:
      return 1;  // nothing is buffered here
    case BIO_CTRL_EOF:
      return StateOf(bio).eof ? 1 : 0;
    default:
      return 0;
  }
}

BIO_METHOD* Method() {
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "skelmer socket");
    if (m) {
      BIO_meth_set_read_ex(m, Read);
      BIO_meth_set_write_ex(m, Write);
      BIO_meth_set_ctrl(m, Control);
    }
    return m;
  }();
  return method;
}

}  // namespace

BIO* NewSocketBio(SocketBioState& state) {
  BIO_METHOD* method = Method();
  BIO* bio = method ? BIO_new(method) : nullptr;
  if (!bio) return nullptr;
  BIO_set_data(bio, &state);
  BIO_set_init(bio, 1);
  return bio;
}

}  // namespace net
