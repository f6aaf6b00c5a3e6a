// Reads FTP control-connection replies (RFC 959) out of the bytes as they arrive. Pure: no I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fetch {

struct FtpReply {
  int code = 0;      // the three leading digits
  std::string line;  // the reply's first line, with its line end as received
};

// Feed bytes in any pieces; Next() hands out each complete reply in order. A reply is one line
// "ddd text" or a block from "ddd-" to the first line that starts with the same "ddd ". Lines end
// at LF; the lines in between may hold anything. Bytes after a reply stay for the next one.
class FtpReplyReader {
 public:
  static constexpr size_t kMaxReply = size_t{1} << 20;  // bytes of one reply, all lines

  enum class Result {
    kNeedMore,   // no complete reply yet
    kReply,      // `reply` holds the next reply
    kTooLong,    // the reply ran past kMaxReply
    kMalformed,  // a reply's first line does not start with a code
  };

  void Feed(std::string_view bytes);
  // After kTooLong or kMalformed the reader keeps answering the same until Clear().
  Result Next(FtpReply& reply);
  // Drops every buffered byte and the reply in progress.
  void Clear();
  bool Empty() const { return buffer_.size() == start_; }

 private:
  void Compact();

  std::string buffer_;
  size_t start_ = 0;       // where the reply in progress begins
  size_t line_start_ = 0;  // where the line in progress begins
  size_t scan_ = 0;        // first byte not yet examined for a line end
  bool have_first_ = false;
  bool multi_line_ = false;
  Result error_ = Result::kNeedMore;
  FtpReply current_;
};

}  // namespace fetch
