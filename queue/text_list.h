// A list of entries held as the text of a multi-line box: an entry is a whole line, and a last
// line that is empty is no entry. The main window implements it over its text boxes, tests over
// a string (tests/fixtures/string_text_list.h). Text is UTF-8.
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

  // Whether the operator is editing entry 0 at the moment, so that it is not complete yet.
  virtual bool HeadInEdit() const { return false; }

  // Marks entry 0 as the entry in work. The mark follows that line wherever the operator's edits
  // move it, until DeleteHeld or the next HoldHead. Nothing when the list is empty.
  virtual void HoldHead() = 0;
  // Whether the held line is still there with some of its text (the operator may have changed
  // it); false once the operator has deleted it, and when nothing is held.
  virtual bool HeldPresent() const = 0;
  // Deletes the held line with its line break when it still reads `text`, and drops the mark.
  // Text the operator typed in front of it stays as a line of its own; a line the operator
  // changed otherwise stays, as an entry of its own. Either way `text` is recorded: no undo of
  // the operator's brings it back.
  virtual void DeleteHeld(const std::string& text) = 0;
};

}  // namespace queue
