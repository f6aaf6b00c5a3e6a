// Moving a body received over TLS into a local file. The bytes are decrypted in the program, so
// they gather in a buffer and reach the file in few large writes instead of one per TLS record;
// the buffer is written as soon as no more bytes are there at once, so a slow server's bytes
// never wait in memory for later ones, and at every end of the transfer, an error included.
#pragma once

#include <cstddef>
#include <memory>

#include "fetch/local_file.h"
#include "net/progress_limit.h"
#include "net/tls_stream.h"

namespace fetch {

// The largest write. Measured on loopback at 1 GiB: 65,536 writes of 16 KiB cost twice the
// system time of 256 KiB ones; 1 MiB writes make the page cache take large folios, which a
// virtual machine whose host reclaims free memory hands out slowly (up to 8 times as long).
inline constexpr size_t kTlsGather = 256 * 1024;

class TlsBodyPipe {
 public:
  TlsBodyPipe();
  TlsBodyPipe(const TlsBodyPipe&) = delete;
  TlsBodyPipe& operator=(const TlsBodyPipe&) = delete;

  // Waits for the next bytes of the body, gathers them and whatever follows at once, up to `max`
  // (1 to kTlsGather), reading `tls` in pieces of at most kMaxPiece, writes them into `file` and
  // returns their size; 0 when the peer closed. Throws as net::TlsStream::Read, after the bytes
  // gathered so far are written, and as LocalFile::Write.
  size_t MovePiece(net::TlsStream& tls, LocalFile& file, net::ProgressLimit& limit,
                   size_t max = kTlsGather);

 private:
  // Adds what is there at once, up to `max`, behind the `have` bytes held, counting them into
  // `have`.
  void Gather(net::TlsStream& tls, size_t& have, size_t max, net::ProgressLimit& limit);

  std::unique_ptr<char[]> buffer_;
};

}  // namespace fetch
