// The byte stream that one HTTP request runs over: the connected socket itself, or TLS over it.
// The request, the header and the body go through it alike; only how a piece of the body
// reaches the file differs (the kernel pipe on the plain path, a gathering buffer under TLS).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "fetch/body_pipe.h"
#include "fetch/local_file.h"
#include "fetch/tls_body_pipe.h"
#include "net/progress_limit.h"
#include "net/socket.h"
#include "net/tls_context.h"
#include "net/tls_stream.h"
#include "net/waiter.h"

namespace fetch {

class HttpTransport {
 public:
  // The plain path over `socket`, which outlives the transport.
  explicit HttpTransport(net::Socket& socket);
  // TLS over `socket`: runs the handshake for `host` within `limit`. `context`, `socket` and
  // `waiter` outlive the transport. Throws net::ETlsFailure when the handshake fails.
  HttpTransport(net::Socket& socket, net::Waiter& waiter, const net::TlsContext& context,
                const std::string& host, net::Millis limit);
  ~HttpTransport();
  HttpTransport(const HttpTransport&) = delete;
  HttpTransport& operator=(const HttpTransport&) = delete;

  // As net::Socket's SendAll and Read (a TLS record the peer damaged throws net::ETlsFailure).
  void SendAll(std::string_view data, net::Millis idle_limit);
  size_t Read(char* buf, size_t max, net::ProgressLimit& limit);

  // Moves one piece of the body, at most `max` bytes (those still to come), into `file`: as
  // BodyPipe::MovePiece on the plain path (at most the pipe's size), as TlsBodyPipe::MovePiece
  // under TLS (at most kTlsGather).
  size_t MoveBodyPiece(LocalFile& file, net::ProgressLimit& limit, uint64_t max = UINT64_MAX);

 private:
  net::Socket& socket_;
  std::unique_ptr<net::TlsStream> tls_;
  std::optional<BodyPipe> pipe_;         // plain path only
  std::optional<TlsBodyPipe> tls_pipe_;  // TLS only
};

}  // namespace fetch
