#include "fetch/ftp_reply.h"

namespace fetch {

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool StartsWithCode(std::string_view line) {
  return line.size() >= 3 && IsDigit(line[0]) && IsDigit(line[1]) && IsDigit(line[2]);
}

}  // namespace

void FtpReplyReader::Feed(std::string_view bytes) {
  if (error_ != Result::kNeedMore) return;
  buffer_.append(bytes);
}

FtpReplyReader::Result FtpReplyReader::Next(FtpReply& reply) {
  if (error_ != Result::kNeedMore) return error_;
  for (;;) {
    size_t lf = buffer_.find('\n', scan_);
    if (lf == std::string::npos) {
      scan_ = buffer_.size();
      if (buffer_.size() - start_ > kMaxReply) return error_ = Result::kTooLong;
      return Result::kNeedMore;
    }
    size_t end = lf + 1;
    if (end - start_ > kMaxReply) return error_ = Result::kTooLong;
    std::string_view line(buffer_.data() + line_start_, end - line_start_);
    scan_ = line_start_ = end;
    bool complete = false;
    if (!have_first_) {
      // The code is followed by a blank, a hyphen or the line end; anything else is no reply.
      char after = line.size() > 3 ? line[3] : '\n';
      if (!StartsWithCode(line) || (after != ' ' && after != '-' && after != '\r' && after != '\n'))
        return error_ = Result::kMalformed;
      have_first_ = true;
      current_.code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
      current_.line.assign(line);
      multi_line_ = after == '-';
      complete = !multi_line_;
    } else {
      complete = line.size() > 3 && line.compare(0, 3, current_.line, 0, 3) == 0 && line[3] == ' ';
    }
    if (complete) {
      reply = std::move(current_);
      current_ = FtpReply{};
      have_first_ = false;
      multi_line_ = false;
      start_ = scan_;
      Compact();
      return Result::kReply;
    }
  }
}

void FtpReplyReader::Clear() {
  buffer_.clear();
  start_ = scan_ = line_start_ = 0;
  have_first_ = multi_line_ = false;
  error_ = Result::kNeedMore;
  current_ = FtpReply{};
}

void FtpReplyReader::Compact() {
  // Keep the buffer from growing over a long session while avoiding a copy per reply.
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = scan_ = line_start_ = 0;
  } else if (start_ > 64 * 1024) {
    buffer_.erase(0, start_);
    scan_ -= start_;
    line_start_ -= start_;
    start_ = 0;
  }
}

}  // namespace fetch
