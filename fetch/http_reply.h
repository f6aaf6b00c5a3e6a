// Reading an HTTP reply header piece by piece as it arrives: the status of the first line and
// the Location and Set-Cookie values. A pure parser over bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace fetch {

// Longest header line (line end included), longest header in all, longest kept value.
inline constexpr size_t kMaxHeaderLine = 65536;
inline constexpr size_t kMaxHeader = 1 << 20;
inline constexpr size_t kMaxHeaderValue = 256;

// The second blank-separated field of a status line as a decimal number; 0 when it is none.
int StatusFromLine(std::string_view line);

// The line without its "\n" or "\r\n".
std::string_view WithoutLineEnd(std::string_view line);

enum class HeaderLineKind { kOther, kLocation, kSetCookie };

// Classifies a header line by its first blank-separated word, upper-cased, and gives its value
// (from the 11th or 13th character, without the line end, cut to 256 characters).
HeaderLineKind ClassifyHeaderLine(std::string_view line, std::string* value);

class ReplyHeader {
 public:
  enum class State { kMore, kDone, kTooLong };

  // Takes bytes of the reply and returns how many belong to the header; the rest is body.
  size_t Feed(std::string_view data);
  // The connection closed: what came is the whole header (a last line without its end counts).
  void Finish();

  State GetState() const { return state_; }
  int Status() const { return status_; }
  const std::string& Location() const { return location_; }
  const std::string& SetCookie() const { return set_cookie_; }

 private:
  void TakeLine(std::string_view line);

  State state_ = State::kMore;
  bool first_line_ = true;
  int status_ = 0;
  size_t total_ = 0;
  std::string line_;
  std::string location_;
  std::string set_cookie_;
};

}  // namespace fetch
