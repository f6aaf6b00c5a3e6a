// The path between OpenSSL and a net::Socket: a BIO that moves TLS records with plain
// non-blocking calls on the socket's descriptor. Sends use MSG_NOSIGNAL, so a closed peer is an
// error and never a signal; a socket closed meanwhile (by a handler that a wait ran) reads as a
// closed connection, so no call ever reaches a descriptor number that was closed.
#pragma once

#include <openssl/types.h>

#include "net/socket.h"

namespace net {

// What the BIO saw last; the TLS stream reads it to tell a close or a socket error apart.
struct SocketBioState {
  Socket* socket = nullptr;
  int last_errno = 0;  // errno of the last failed call other than "would block"
  bool eof = false;    // the peer closed, or the socket was closed
};

// A BIO over `state`, which must outlive it; nullptr when OpenSSL cannot make one.
BIO* NewSocketBio(SocketBioState& state);

}  // namespace net
