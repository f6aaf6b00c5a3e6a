#include "queue/append.h"

#include <algorithm>
#include <cstdint>

#include "core/hidden_code_points.h"
#include "core/utf8.h"
#include "queue/list_text.h"

namespace queue {

std::string BytesToListText(std::string_view bytes) {
  if (core::IsValidUtf8(bytes)) return std::string(bytes);
  std::string text;
  text.reserve(bytes.size() * 2);
  for (char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    if (b < 0x80) {
      text += c;
    } else {
      text += static_cast<char>(0xC0 | (b >> 6));
      text += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return text;
}

std::vector<std::string> SplitEntries(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  std::vector<std::string> entries;
  std::string line;
  bool open = true;  // a line has begun that no break has ended yet
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      entries.push_back(std::move(line));
      line.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      open = false;
    } else {
      line += c;
      open = true;
    }
  }
  // The empty text is one empty entry; a break at the end opens no further entry.
  if (open) entries.push_back(std::move(line));
  return entries;
}

std::string PercentEncodeHidden(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t len = std::max<size_t>(1, core::Utf8SequenceLength(text, i));
    const bool hidden = len > 1 && core::IsHiddenCodePoint(core::DecodeUtf8At(text, i, len));
    for (size_t k = i; k < i + len; ++k) {
      if (!hidden) {
        out += text[k];
        continue;
      }
      const auto b = static_cast<uint8_t>(text[k]);
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    }
    i += len;
  }
  return out;
}

std::vector<std::string> ReceivedEntries(std::string_view bytes) {
  // Cut first: a byte after the zero must not decide how the bytes before it read.
  std::vector<std::string> entries =
      SplitEntries(BytesToListText(bytes.substr(0, bytes.find('\0'))));
  for (std::string& entry : entries)
    entry = ReplaceListBreaks(PercentEncodeHidden(entry), "\xEF\xBF\xBD");
  return entries;
}

void AppendTexts(TextList& list, const std::vector<std::string>& texts) {
  std::vector<std::string> lines;
  for (const std::string& text : texts) {
    for (std::string& entry : ReceivedEntries(text)) lines.push_back(std::move(entry));
  }
  list.AppendLines(lines);
}

}  // namespace queue
