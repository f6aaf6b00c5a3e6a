#include "queue/text_list.h"

namespace queue {

int StringTextList::Count() const {
  int breaks = 0;
  for (char c : text_) breaks += c == '\n';
  // A last line without its break is an entry too; an empty last line is not.
  return breaks + (!text_.empty() && text_.back() != '\n' ? 1 : 0);
}

std::string StringTextList::Head() const {
  return text_.substr(0, text_.find('\n'));
}

void StringTextList::AppendLines(const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  if (!text_.empty() && text_.back() != '\n') text_ += '\n';
  for (const std::string& line : lines) {
    text_ += line;
    text_ += '\n';
  }
}

void StringTextList::DeleteHead() {
  if (Count() > 0) EraseLine(0);
}

void StringTextList::HoldHead() {
  held_ = Count() > 0 ? 0 : -1;
}

void StringTextList::DeleteHeld(const std::string& text) {
  const int held = held_;
  held_ = -1;
  if (held < 0) return;
  const size_t start = LineStart(held);
  if (text_.compare(start, LineEnd(start) - start, text) == 0) EraseLine(held);
}

void StringTextList::SetText(std::string text) {
  text_ = std::move(text);
  held_ = -1;
}

void StringTextList::InsertLine(int index, const std::string& line) {
  text_.insert(LineStart(index), line + "\n");
  if (held_ >= index) ++held_;
}

void StringTextList::EraseLine(int index) {
  const size_t start = LineStart(index);
  const size_t end = LineEnd(start);
  text_.erase(start, end < text_.size() ? end + 1 - start : std::string::npos);
  if (held_ == index)
    held_ = -1;
  else if (held_ > index)
    --held_;
}

void StringTextList::ReplaceLine(int index, const std::string& line) {
  const size_t start = LineStart(index);
  text_.replace(start, LineEnd(start) - start, line);
}

size_t StringTextList::LineStart(int index) const {
  size_t start = 0;
  for (int i = 0; i < index && start < text_.size(); ++i) {
    const size_t end = text_.find('\n', start);
    start = end == std::string::npos ? text_.size() : end + 1;
  }
  return start;
}

size_t StringTextList::LineEnd(size_t start) const {
  const size_t end = text_.find('\n', start);
  return end == std::string::npos ? text_.size() : end;
}

}  // namespace queue
