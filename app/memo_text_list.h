// The queue's text-list interface over one of the main window's text boxes.
#pragma once

#include <QPlainTextEdit>
#include <string>
#include <vector>

#include "queue/text_list.h"

namespace app {

class ListEdits;

// Sets a box up as one of the three lists: editable, no scroll bars, long lines wrapped at the
// box's width, Tab moving the focus on, and its edits kept apart by who made them (ListEdits).
void SetUpListBox(QPlainTextEdit* box);

// Whether the operator works in `box`: it has the keyboard focus, or had it last in its window.
bool OperatorIsIn(const QPlainTextEdit* box);

// An entry is one block of the box's document. The program's edits keep the operator's cursor
// and selection where they were (an append at the cursor's place puts the cursor after it when
// the cursor stands on the empty last line, so that typing goes on in a line of its own) and are
// never undone; the operator's edits can be undone across them (ListEdits). Every call is
// proportional to the entries it touches, not to the size of the list, but for a search of the
// held line when the operator's edits lost track of it, and the program's edits made in the
// operator's undo steps too. User-interface thread only.
class MemoTextList : public queue::TextList {
 public:
  // With follow_appends, an append scrolls the box to the new lines unless the operator works
  // in it or scrolled it less than 10 s ago.
  explicit MemoTextList(QPlainTextEdit* box, bool follow_appends = false);

  int Count() const override;
  std::string Head() const override;
  void AppendLines(const std::vector<std::string>& lines) override;
  void DeleteHead() override;
  // The head line was changed by the operator less than 3 s ago, or less than 30 s ago and
  // holds the cursor of a box the operator works in.
  bool HeadInEdit() const override;
  void HoldHead() override;
  bool HeldPresent() const override;
  void DeleteHeld(const std::string& text) override;

  QPlainTextEdit* Box() const { return box_; }
  ListEdits* Edits() const { return edits_; }

 private:
  void FollowAppend();

  QPlainTextEdit* box_;
  ListEdits* edits_;
  bool follow_appends_;
};

}  // namespace app
