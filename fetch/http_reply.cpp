#include "fetch/http_reply.h"

#include <strings.h>

#include <algorithm>
#include <cctype>

namespace fetch {

std::string_view WithoutLineEnd(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The number of decimal digits at the start of `s`.
size_t DigitsAt(std::string_view s) {
  size_t n = 0;
  while (n < s.size() && IsDigit(s[n])) ++n;
  return n;
}

std::string_view TrimBlanks(std::string_view s) {
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

}  // namespace

bool IsInterimStatus(std::optional<int> status) {
  // 101 switches to a protocol this client does not speak: it is a final reply here.
  return status && *status >= 100 && *status <= 199 && *status != 101;
}

std::optional<int> StatusFromLine(std::string_view line) {
  line = WithoutLineEnd(line);
  if (line.substr(0, 5) != "HTTP/") return std::nullopt;
  line.remove_prefix(5);
  const size_t major = DigitsAt(line);
  if (major == 0 || major >= line.size() || line[major] != '.') return std::nullopt;
  line.remove_prefix(major + 1);
  const size_t minor = DigitsAt(line);
  if (minor == 0 || minor >= line.size() || line[minor] != ' ') return std::nullopt;
  line.remove_prefix(minor + 1);
  if (DigitsAt(line) != 3 || (line.size() > 3 && line[3] != ' ')) return std::nullopt;
  return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

bool ReadContentLengthLine(std::string_view line, std::optional<uint64_t>* length) {
  line = WithoutLineEnd(line);
  constexpr std::string_view kName = "Content-Length";
  const size_t colon = line.find(':');
  if (colon != kName.size() || strncasecmp(line.data(), kName.data(), colon) != 0) return false;
  std::string_view values = line.substr(colon + 1);
  *length = std::nullopt;
  std::optional<uint64_t> same;
  for (;;) {
    const size_t comma = values.find(',');
    const std::string_view value = TrimBlanks(values.substr(0, comma));
    if (value.empty() || value.size() > 19 || DigitsAt(value) != value.size()) return true;
    uint64_t n = 0;
    for (char c : value) n = n * 10 + static_cast<uint64_t>(c - '0');
    if (same && *same != n) return true;
    same = n;
    if (comma == std::string_view::npos) break;
    values.remove_prefix(comma + 1);
  }
  *length = same;
  return true;
}

bool ReadTransferEncodingLine(std::string_view line, std::string* value) {
  line = WithoutLineEnd(line);
  constexpr std::string_view kName = "Transfer-Encoding";
  const size_t colon = line.find(':');
  if (colon != kName.size() || strncasecmp(line.data(), kName.data(), colon) != 0) return false;
  *value = std::string(TrimBlanks(line.substr(colon + 1)).substr(0, kMaxHeaderValue));
  return true;
}

HeaderLineKind ClassifyHeaderLine(std::string_view line, std::string* value) {
  line = WithoutLineEnd(line);
  std::string word(line.substr(0, line.find(' ')));
  std::transform(word.begin(), word.end(), word.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  HeaderLineKind kind;
  size_t from;
  if (word == "LOCATION:") {
    kind = HeaderLineKind::kLocation;
    from = 10;
  } else if (word == "SET-COOKIE:") {
    kind = HeaderLineKind::kSetCookie;
    from = 12;
  } else {
    return HeaderLineKind::kOther;
  }
  if (value) *value = from < line.size() ? std::string(line.substr(from, kMaxHeaderValue)) : "";
  return kind;
}

size_t ReplyHeader::Feed(std::string_view data) {
  size_t used = 0;
  while (state_ == State::kMore && used < data.size()) {
    std::string_view rest = data.substr(used);
    size_t lf = rest.find('\n');
    size_t take = lf == std::string_view::npos ? rest.size() : lf + 1;
    if (line_.size() + take > kMaxHeaderLine || total_ + take > kMaxHeader) {
      state_ = State::kTooLong;
      break;
    }
    line_.append(rest.data(), take);
    total_ += take;
    used += take;
    if (lf == std::string_view::npos) break;
    TakeLine(line_);
    line_.clear();
  }
  return used;
}

void ReplyHeader::Finish() {
  if (state_ != State::kMore) return;
  if (!line_.empty()) TakeLine(line_);
  line_.clear();
  state_ = State::kDone;
}

void ReplyHeader::TakeLine(std::string_view line) {
  if (first_line_) {
    first_line_ = false;
    status_ = StatusFromLine(line);
    if (status_) status_line_ = std::string(WithoutLineEnd(line).substr(0, kMaxHeaderValue));
    return;
  }
  if (line == "\r\n" || line == "\n") {
    if (IsInterimStatus(status_)) return StartOver();
    state_ = State::kDone;
    return;
  }
  std::optional<uint64_t> length;
  if (ReadContentLengthLine(line, &length)) {
    TakeContentLength(length);
    return;
  }
  if (std::string value; ReadTransferEncodingLine(line, &value)) {
    transfer_encoding_ += transfer_encoding_.empty() ? value : ", " + value;
    return;
  }
  std::string value;
  switch (ClassifyHeaderLine(line, &value)) {
    case HeaderLineKind::kLocation:
      location_ = std::move(value);
      break;
    case HeaderLineKind::kSetCookie:
      set_cookie_ = std::move(value);
      break;
    case HeaderLineKind::kOther:
      break;
  }
}

void ReplyHeader::StartOver() {
  // The byte count stays: interim replies count toward the limit of the header.
  interim_seen_ = true;
  first_line_ = true;
  status_.reset();
  status_line_.clear();
  location_.clear();
  set_cookie_.clear();
  length_.reset();
  length_unreadable_ = false;
  transfer_encoding_.clear();
}

void ReplyHeader::TakeContentLength(std::optional<uint64_t> length) {
  if (!length || (length_ && *length_ != *length)) length_unreadable_ = true;
  length_ = length;
}

bool ReplyHeader::HasBody() const {
  // RFC 9112 section 6.3: these replies end at their header, whatever a length line says.
  return !(status_ && (*status_ / 100 == 1 || *status_ == 204 || *status_ == 304));
}

std::optional<uint64_t> ReplyHeader::BodyLength() const {
  if (!HasBody()) return 0;  // after 101, what follows is no longer HTTP, and no part of the file
  if (length_unreadable_) return std::nullopt;
  return length_;
}

std::string ReplyHeader::FramingFault() const {
  if (!HasBody()) return {};
  // A body sent in chunks, written as it came, would be a file with the framing inside.
  if (!transfer_encoding_.empty() && strcasecmp(transfer_encoding_.c_str(), "identity") != 0)
    return "The server sent the body with Transfer-Encoding: " + transfer_encoding_ +
           ", which this client does not read";
  if (length_unreadable_) return "The server sent an invalid Content-Length";
  return {};
}

}  // namespace fetch
