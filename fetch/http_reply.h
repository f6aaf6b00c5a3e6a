// Reading an HTTP reply header piece by piece as it arrives: the status of the first line, the
// Location and Set-Cookie values, and the length announced for the body. A pure parser over
// bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fetch {

// Longest header line (line end included), longest header in all, longest kept value.
inline constexpr size_t kMaxHeaderLine = 65536;
inline constexpr size_t kMaxHeader = 1 << 20;
inline constexpr size_t kMaxHeaderValue = 256;

// The status of a status line: "HTTP/", digits, ".", digits, one blank and three digits, then
// the line's end or a blank and any text. Nullopt for any other line.
std::optional<int> StatusFromLine(std::string_view line);

// Whether a reply with `status` is an interim one (100 to 199, 101 excepted), which the final
// reply follows.
bool IsInterimStatus(std::optional<int> status);

// The line without its "\n" or "\r\n".
std::string_view WithoutLineEnd(std::string_view line);

enum class HeaderLineKind { kOther, kLocation, kSetCookie };

// Classifies a header line by its first blank-separated word, upper-cased, and gives its value
// (from the 11th or 13th character, without the line end, cut to 256 characters).
HeaderLineKind ClassifyHeaderLine(std::string_view line, std::string* value);

// Whether `line` is a Content-Length line (the name before its ":" in any letter case). Its
// value goes to *length when it is 1 to 19 decimal digits, blanks and tabs around it dropped, or
// a comma-separated list of such numbers that are all the same (RFC 9112 section 6.3); nullopt
// there when it is anything else (a sign, a longer number, two different numbers).
bool ReadContentLengthLine(std::string_view line, std::optional<uint64_t>* length);

// Whether `line` is a Transfer-Encoding line (the name in any letter case); its value, blanks
// and tabs around it dropped and cut to kMaxHeaderValue, goes to *value.
bool ReadTransferEncodingLine(std::string_view line, std::string* value);

// The header of the final reply: interim replies before it are read and dropped, and count
// toward kMaxHeader.
class ReplyHeader {
 public:
  enum class State { kMore, kDone, kTooLong };

  // Takes bytes of the reply and returns how many belong to the header; the rest is body.
  size_t Feed(std::string_view data);
  // The connection closed: what came is the whole header (a last line without its end counts).
  void Finish();

  State GetState() const { return state_; }
  // Nullopt when no line came or the first one is no status line.
  std::optional<int> Status() const { return status_; }
  // The status line without its line end, cut to kMaxHeaderValue bytes; empty when Status()
  // is nullopt.
  const std::string& StatusLine() const { return status_line_; }
  // Whether the header ended (the connection closed) inside or right after interim replies,
  // before any final status line.
  bool EndedInInterim() const { return IsInterimStatus(status_) || (interim_seen_ && !status_); }
  const std::string& Location() const { return location_; }
  const std::string& SetCookie() const { return set_cookie_; }
  // The body length the reply announces: 0 for a status whose reply has no body (1xx, 204,
  // 304), its Content-Length for any other. Nullopt without one, or with one that is unreadable
  // (FramingFault tells): the body then ends when the connection does.
  std::optional<uint64_t> BodyLength() const;
  // Why the end of the body cannot be told from this header, for a status whose reply has a
  // body: Content-Length lines that are unreadable or disagree (RFC 9112 section 6.3), or a
  // Transfer-Encoding, whose framing this client does not undo. Empty when none.
  std::string FramingFault() const;

 private:
  void TakeLine(std::string_view line);
  void StartOver();  // after an interim reply
  void TakeContentLength(std::optional<uint64_t> length);

  State state_ = State::kMore;
  bool first_line_ = true;
  bool interim_seen_ = false;
  std::optional<int> status_;
  std::string status_line_;
  size_t total_ = 0;
  std::string line_;
  std::string location_;
  std::string set_cookie_;
  bool HasBody() const;

  std::optional<uint64_t> length_;
  bool length_unreadable_ = false;
  std::string transfer_encoding_;
};

}  // namespace fetch
