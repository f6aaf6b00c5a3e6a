#include "fetch/http_transport.h"

#include <algorithm>

#include "fetch/ip_literal.h"

namespace fetch {

HttpTransport::HttpTransport(net::Socket& socket) : socket_(socket) {
  pipe_.emplace();
}

HttpTransport::HttpTransport(net::Socket& socket, net::Waiter& waiter,
                             const net::TlsContext& context, const std::string& host,
                             net::Millis limit)
    : socket_(socket), tls_(std::make_unique<net::TlsStream>(context, socket, waiter)) {
  tls_->Handshake(BareHost(host), limit);
  tls_pipe_.emplace();
}

HttpTransport::~HttpTransport() = default;

void HttpTransport::SendAll(std::string_view data, net::Millis idle_limit) {
  tls_ ? tls_->SendAll(data, idle_limit) : socket_.SendAll(data, idle_limit);
}

size_t HttpTransport::Read(char* buf, size_t max, net::ProgressLimit& limit) {
  return tls_ ? tls_->Read(buf, max, limit) : socket_.Read(buf, max, limit);
}

size_t HttpTransport::MoveBodyPiece(LocalFile& file, net::ProgressLimit& limit, uint64_t max) {
  if (tls_) return tls_pipe_->MovePiece(*tls_, file, limit, std::min<uint64_t>(max, kTlsGather));
  return pipe_->MovePiece(socket_, file, limit, std::min<uint64_t>(max, pipe_->PieceSize()));
}

}  // namespace fetch
