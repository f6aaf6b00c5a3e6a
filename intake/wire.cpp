#include "intake/wire.h"

#include <algorithm>
#include <cstdio>

namespace intake {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// All of s as digits of the base, at least one; values stay small since a field has 4 bytes.
std::optional<int> Digits(std::string_view s, int base) {
  if (s.empty() || s.size() > 8) return std::nullopt;
  int value = 0;
  for (char c : s) {
    int d = HexDigit(c);
    if (d < 0 || d >= base) return std::nullopt;
    value = value * base + d;
  }
  return value;
}

}  // namespace

std::optional<int> ParseLengthField(std::string_view field) {
  field = field.substr(0, field.find('\0'));
  field.remove_prefix(std::min(field.find_first_not_of(' '), field.size()));
  if (field.empty()) return std::nullopt;
  if (field.starts_with("0x") || field.starts_with("0X")) return Digits(field.substr(2), 16);
  switch (field.front()) {
    case '$':
    case 'x':
    case 'X':
      return Digits(field.substr(1), 16);
    case '+':
      return Digits(field.substr(1), 10);
    case '-': {
      auto v = Digits(field.substr(1), 10);
      if (v) return -*v;
      return std::nullopt;
    }
    default:
      return Digits(field, 10);
  }
}

std::string LengthField(size_t n) {
  char field[8];
  std::snprintf(field, sizeof field, "%04zu", n);
  return field;
}

std::string EncodeMessage(std::string_view from, std::string_view msg) {
  std::string wire = LengthField(from.size());
  wire += from;
  wire += LengthField(msg.size());
  wire += msg;
  return wire;
}

size_t MessageParser::Wanted() const {
  if (state_ != State::kNeedMore) return 0;
  switch (step_) {
    case Step::kFromLength:
    case Step::kMsgLength:
      return kLengthFieldSize - length_.size();
    case Step::kFrom:
      return want_ - from_.size();
    case Step::kMsg:
      return want_ - msg_.size();
    case Step::kDone:
      break;
  }
  return 0;
}

size_t MessageParser::Feed(std::string_view bytes) {
  size_t taken = 0;
  while (state_ == State::kNeedMore && taken < bytes.size()) {
    size_t n = std::min(Wanted(), bytes.size() - taken);
    std::string_view piece = bytes.substr(taken, n);
    taken += n;
    if (step_ == Step::kFromLength || step_ == Step::kMsgLength) {
      length_.append(piece);
      if (length_.size() < kLengthFieldSize) continue;
      auto value = ParseLengthField(length_);
      length_.clear();
      if (!value) {
        state_ = State::kInvalid;
        break;
      }
      want_ = *value > 0 ? static_cast<size_t>(*value) : 0;
      step_ = step_ == Step::kFromLength ? Step::kFrom : Step::kMsg;
    } else {
      Field().append(piece);
    }
    Advance();
  }
  return taken;
}

void MessageParser::Advance() {
  while (state_ == State::kNeedMore) {
    if ((step_ == Step::kFrom || step_ == Step::kMsg) && Field().size() == want_) {
      step_ = step_ == Step::kFrom ? Step::kMsgLength : Step::kDone;
    } else if (step_ == Step::kDone) {
      state_ = State::kComplete;
    } else {
      break;
    }
  }
}

void MessageParser::EndOfInput() {
  while (state_ == State::kNeedMore) {
    if (step_ == Step::kFromLength || step_ == Step::kMsgLength) {
      state_ = State::kInvalid;
    } else if (Field().empty()) {
      want_ = 0;  // nothing of the announced field came: it is empty
      Advance();
    } else {
      state_ = State::kTruncated;
    }
  }
}

}  // namespace intake
