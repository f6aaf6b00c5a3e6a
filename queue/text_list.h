// A list of entries held as the text of a multi-line box: an entry is a whole line, and a last
// line that is empty is no entry. The main window implements it over its text boxes, tests over
// a string. Text is UTF-8.
#pragma once

#include <string>
#include <vector>

namespace queue {

class TextList {
 public:
  virtual ~TextList() = default;

  // Number of entries: the lines of the text, not counting a last line that is empty.
  virtual int Count() const = 0;

  // Text of entry 0; empty when there is none.
  virtual std::string Head() const = 0;

  // Adds each line as a new last entry, in order, in one edit. The program's own edits keep the
  // operator's cursor and selection and never go onto the undo stack.
  virtual void AppendLines(const std::vector<std::string>& lines) = 0;

  // Deletes entry 0 with its line break; nothing when the list is empty.
  virtual void DeleteHead() = 0;
};

// The list over a std::string with "\n" line breaks, for tests and tools.
class StringTextList : public TextList {
 public:
  explicit StringTextList(std::string text = {}) : text_(std::move(text)) {}
  int Count() const override;
  std::string Head() const override;
  void AppendLines(const std::vector<std::string>& lines) override;
  void DeleteHead() override;
  const std::string& Text() const { return text_; }
  void SetText(std::string text) { text_ = std::move(text); }

 private:
  std::string text_;
};

}  // namespace queue
