// The message wire format, both ways: the 4-byte length field, a whole message fed in pieces,
// and the fixed reply. Pure functions without I/O; the parsers accept any byte sequence.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace intake {

// Size of a length field on the wire.
inline constexpr size_t kLengthFieldSize = 4;
// The most bytes a field can carry: the largest number four decimal digits write.
inline constexpr size_t kMaxFieldSize = 9999;
// The reply to every complete message, accepted or not: "OK" and 14 blanks, no line end.
inline constexpr std::string_view kReply = "OK              ";
static_assert(kReply.size() == 16);

// The value of a length field. The text ends at the first zero byte; leading blanks (0x20
// only) are skipped; then an optional "+" or "-" and decimal digits, or "$", "x", "X", "0x" or
// "0X" and hexadecimal digits. Nothing may follow the digits. Anything else: nullopt.
// A value of zero or below announces an empty field.
std::optional<int> ParseLengthField(std::string_view field);

// The length field for `n` bytes (at most kMaxFieldSize): four decimal digits, zero-padded.
std::string LengthField(size_t n);

// A whole message as a sender writes it. Both fields hold at most kMaxFieldSize bytes.
std::string EncodeMessage(std::string_view from, std::string_view msg);

// Takes one message (length field, sender name, length field, text) from bytes fed in pieces
// of any size. Feed never consumes bytes past the end of the message.
class MessageParser {
 public:
  enum class State {
    kNeedMore,   // the message is not complete yet
    kComplete,   // From() and Msg() hold the message
    kInvalid,    // a length field broke the rules, or input ended inside or before one
    kTruncated,  // input ended after some, but not all, bytes of a field
  };

  // Consumes bytes while the message needs them; returns how many were taken.
  size_t Feed(std::string_view bytes);
  // The sender closed: a field of which no byte arrived is empty; see State for the rest.
  void EndOfInput();

  State state() const { return state_; }
  // How many bytes the current field still needs (0 unless kNeedMore). Reading no more than
  // this leaves whatever follows the message unread.
  size_t Wanted() const;
  const std::string& From() const { return from_; }
  const std::string& Msg() const { return msg_; }
  // Move the fields out, leaving them empty.
  std::string TakeFrom() { return std::move(from_); }
  std::string TakeMsg() { return std::move(msg_); }

 private:
  enum class Step { kFromLength, kFrom, kMsgLength, kMsg, kDone };

  void Advance();  // moves past steps that are already satisfied
  std::string& Field() { return step_ == Step::kFrom ? from_ : msg_; }

  State state_ = State::kNeedMore;
  Step step_ = Step::kFromLength;
  std::string length_;  // bytes of the length field being read
  size_t want_ = 0;     // announced size of the data field being read
  std::string from_;
  std::string msg_;
};

}  // namespace intake
