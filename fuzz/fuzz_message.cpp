// A whole message stream cut into pieces whose sizes the input chooses.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "intake/wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = data[0] % 16 + 1;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (bytes.size() >= 4) intake::ParseLengthField(bytes.substr(0, 4));

  intake::MessageParser parser;
  size_t offered = 0;
  while (offered < bytes.size() && parser.state() == intake::MessageParser::State::kNeedMore) {
    std::string_view chunk = bytes.substr(offered, piece);
    size_t taken = parser.Feed(chunk);
    if (taken > chunk.size()) abort();
    offered += taken;
    if (taken < chunk.size()) break;  // the message ended inside this piece
  }
  if (parser.state() == intake::MessageParser::State::kNeedMore) parser.EndOfInput();
  if (parser.state() != intake::MessageParser::State::kComplete) return 0;
  if (parser.From().size() > 9999 || parser.Msg().size() > 9999) abort();
  // What a sender writes for the message reads back as the same message.
  intake::MessageParser again;
  const std::string wire = intake::EncodeMessage(parser.From(), parser.Msg());
  if (again.Feed(wire) != wire.size() || again.From() != parser.From() ||
      again.Msg() != parser.Msg())
    abort();
  return 0;
}
