#include "fetch/tls_body_pipe.h"

#include <algorithm>
#include <optional>

#include "core/errors.h"
#include "fetch/body_pipe.h"

namespace fetch {

TlsBodyPipe::TlsBodyPipe() : buffer_(new char[kTlsGather]) {}

size_t TlsBodyPipe::MovePiece(net::TlsStream& tls, LocalFile& file, net::ProgressLimit& limit,
                              size_t max) {
  // The first read may wait: nothing is held meanwhile.
  size_t have = tls.Read(buffer_.get(), std::min(max, kMaxPiece), limit);
  if (have == 0) return 0;
  try {
    Gather(tls, have, max, limit);
  } catch (...) {
    // A transfer cut short keeps every byte that came; the error that cut it is the one told.
    try {
      file.Write(buffer_.get(), have);
    } catch (const core::Error&) {
    }
    throw;
  }
  file.Write(buffer_.get(), have);
  return have;
}

void TlsBodyPipe::Gather(net::TlsStream& tls, size_t& have, size_t max, net::ProgressLimit& limit) {
  while (have < max) {
    const std::optional<size_t> n =
        tls.ReadReady(buffer_.get() + have, std::min(kMaxPiece, max - have), limit);
    if (!n || *n == 0) return;  // the next byte is not there yet, or the peer closed
    have += *n;
  }
}

}  // namespace fetch
