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
  const size_t end = text_.find('\n');
  text_.erase(0, end == std::string::npos ? std::string::npos : end + 1);
}

}  // namespace queue
