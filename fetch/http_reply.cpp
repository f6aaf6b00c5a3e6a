#include "fetch/http_reply.h"

#include <algorithm>
#include <cctype>

namespace fetch {

std::string_view WithoutLineEnd(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

int StatusFromLine(std::string_view line) {
  line = WithoutLineEnd(line);
  size_t blank = line.find(' ');
  if (blank == std::string_view::npos) return 0;
  std::string_view field = line.substr(blank + 1);
  field = field.substr(0, field.find(' '));
  if (field.empty() || field.size() > 9) return 0;
  int value = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  return value;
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
    return;
  }
  if (line == "\r\n" || line == "\n") {
    state_ = State::kDone;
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

}  // namespace fetch
