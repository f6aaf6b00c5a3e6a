// A TLS client connection over a connected net::Socket, with the socket's own contract: every
// wait goes through the Waiter and is bounded, socket errors are ESockError, a wait that saw no
// progress is ESockTimeout, and a socket aborted meanwhile (Socket::Abort) makes the call throw
// ESockError 10053. Not thread-safe; one stream per connection.
#pragma once

#include <openssl/types.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "net/progress_limit.h"
#include "net/socket.h"
#include "net/tls_context.h"
#include "net/tls_socket_bio.h"
#include "net/waiter.h"

namespace net {

class TlsStream {
 public:
  // `context`, `socket` and `waiter` outlive the stream; the socket stays the caller's (it may
  // be closed meanwhile, and then reads as a closed connection). Throws ETlsFailure when OpenSSL
  // cannot make the connection.
  TlsStream(const TlsContext& context, Socket& socket, Waiter& waiter);
  ~TlsStream();
  TlsStream(const TlsStream&) = delete;
  TlsStream& operator=(const TlsStream&) = delete;

  // The client handshake for `host`: a name goes out as SNI, and the certificate's
  // subjectAltName must name it; an address of either family ("::1", no brackets) goes out as
  // nothing and must be among its IP address entries (the subject's common name never counts).
  // The whole handshake ends within `limit`. Every failure, a time-out included, throws ETlsFailure
  // with a short text that names the cause.
  void Handshake(const std::string& host, Millis limit);

  // Sends all bytes. Throws ESockError on a socket error, ESockTimeout when they could not be
  // sent within `idle_limit`, ETlsFailure on a TLS error.
  void SendAll(std::string_view data, Millis idle_limit);

  // Reads at most `max` (> 0) bytes of the peer's data, waiting for them at most `idle_limit`.
  // Returns 0 when the peer closed, with or without the closing alert, or the socket was
  // closed. Throws ESockError on a socket error (a reset gives 10054), ESockTimeout when no byte
  // came within `idle_limit`, ETlsFailure when the peer sent what TLS refuses (under TLS 1.3,
  // a server's refusal for want of a client certificate too, at the first read).
  size_t Read(char* buf, size_t max, Millis idle_limit);
  // Read under a progress limit in place of the idle limit: the wait throws ESockTimeout at
  // limit.Deadline(), and the bytes read count towards the limit.
  size_t Read(char* buf, size_t max, ProgressLimit& limit);
  // As the Read above, but takes only what is there at once (decrypted already, or on the
  // socket) and never waits: nullopt when the next byte would have to be waited for.
  std::optional<size_t> ReadReady(char* buf, size_t max, ProgressLimit& limit);

 private:
  using Clock = std::chrono::steady_clock;
  enum class Phase { kHandshake, kData };
  enum class Outcome { kDone, kClosed, kWouldWait };
  // Runs the TLS call `op` (1: done) until it is done, waiting through the waiter whenever
  // TLS wants the socket readable or writable, until `deadline`; with `may_wait` false it gives
  // kWouldWait instead of the first wait.
  template <typename Op>
  Outcome Drive(Op op, Clock::time_point deadline, Phase phase, bool may_wait = true);
  size_t ReadUntil(char* buf, size_t max, Clock::time_point deadline);
  // Throws the error for TLS call result `ssl_error` (SSL_get_error), unless it means the
  // connection closed.
  void ThrowUnlessClosed(int ssl_error, Phase phase);
  [[noreturn]] void ThrowTimeout(Phase phase) const;

  Socket& socket_;
  Waiter& waiter_;
  SocketBioState bio_state_;
  SSL* ssl_;
  bool client_certificate_asked_ = false;  // the server asked for a certificate of ours
};

}  // namespace net
