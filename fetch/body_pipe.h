// Moving received bytes from a socket into a local file, through a kernel pipe where one can be
// made, so the bytes are not copied through the program; otherwise through a read buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/unique_fd.h"
#include "fetch/local_file.h"
#include "net/socket.h"

namespace fetch {

// Largest piece one read into a buffer moves.
inline constexpr size_t kMaxPiece = 64 * 1024;
// The pipe's size asked for: a fast sender fills a small pipe at every turn, and each turn costs
// two system calls and two wake-ups.
inline constexpr size_t kPipeSize = 1024 * 1024;

class BodyPipe {
 public:
  BodyPipe();
  BodyPipe(const BodyPipe&) = delete;
  BodyPipe& operator=(const BodyPipe&) = delete;

  // Moves one piece of at most `max` bytes, and at most PieceSize(), from `socket` into `file`
  // and returns its size, 0 when the peer closed. A piece is what the socket holds at that
  // moment. Socket errors throw net::ESockError (net::ESockTimeout when `limit` runs out, and
  // the piece counts towards it); a file that cannot take the bytes throws core::Error "Stream
  // write error".
  size_t MovePiece(net::Socket& socket, LocalFile& file, net::ProgressLimit& limit,
                   size_t max = SIZE_MAX);

  // The largest piece: the pipe's size (kPipeSize where the system allows, else what it gives),
  // or kMaxPiece without a pipe.
  size_t PieceSize() const { return piece_size_; }

 private:
  core::UniqueFd read_end_;
  core::UniqueFd write_end_;
  std::unique_ptr<char[]> buffer_;  // only when no pipe could be made
  size_t piece_size_ = kMaxPiece;
};

}  // namespace fetch
