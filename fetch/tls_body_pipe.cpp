#include "fetch/tls_body_pipe.h"

#include <algorithm>
#include <optional>

#include "fetch/body_pipe.h"

namespace fetch {

namespace {

// The bytes gathered and not yet in the file. They are written also when an error ends the
// gathering: a transfer cut short keeps every byte that came, and the error that cut it is the
// one told.
class HeldBytes {
 public:
  HeldBytes(LocalFile& file, const char* data, const size_t& size)
      : file_(file), data_(data), size_(size) {}
  ~HeldBytes() {
    if (!written_) file_.WriteHoldingError(data_, size_);
  }
  HeldBytes(const HeldBytes&) = delete;
  HeldBytes& operator=(const HeldBytes&) = delete;

  void Write() {
    written_ = true;
    file_.Write(data_, size_);
  }

 private:
  LocalFile& file_;
  const char* data_;
  const size_t& size_;
  bool written_ = false;
};

}  // namespace

TlsBodyPipe::TlsBodyPipe() : buffer_(new char[kTlsGather]) {}

size_t TlsBodyPipe::MovePiece(net::TlsStream& tls, LocalFile& file, net::ProgressLimit& limit,
                              size_t max) {
  // The first read may wait: nothing is held meanwhile.
  size_t have = tls.Read(buffer_.get(), std::min(max, kMaxPiece), limit);
  if (have == 0) return 0;
  HeldBytes held(file, buffer_.get(), have);
  Gather(tls, have, max, limit);
  held.Write();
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
