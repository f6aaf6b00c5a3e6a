#include "queue/list_text.h"

#include "core/hidden_code_points.h"
#include "core/text_cap.h"
#include "core/utf8.h"
#include "queue/append.h"

namespace queue {

bool IsListBreak(char32_t c) {
  return c == 0x2028 || c == 0x2029 || c == 0xFDD0 || c == 0xFDD1;
}

std::string ReplaceListBreaks(std::string_view text, std::string_view with) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t len = core::Utf8SequenceLength(text, i);
    if (len == 0) len = 1;  // not expected: kept as it is
    if (len == 3 && IsListBreak(core::DecodeUtf8At(text, i, len)))
      out += with;
    else
      out += text.substr(i, len);
    i += len;
  }
  return out;
}

std::string ReasonLine(std::string_view reason) {
  std::string line = ReplaceListBreaks(BytesToListText(reason), " ");
  for (char& c : line) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return core::CapCharacters(line, kReasonLimit);
}

}  // namespace queue
