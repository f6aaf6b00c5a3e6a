// The queue's text-list interface over one of the main window's text boxes.
#pragma once

#include <QPlainTextEdit>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "queue/text_list.h"

namespace lists {

class ListEdits;

// Sets a box up as one of the three lists: editable, no scroll bars, long lines wrapped at the
// box's width, Tab moving the focus on, and its edits kept apart by who made them (ListEdits).
void SetUpListBox(QPlainTextEdit* box);

// An entry is one block of the box's document. The program's edits keep the operator's cursor
// and selection where they were (an append at the cursor's place puts the cursor after it when
// the cursor stands on the empty last line, so that typing goes on in a line of its own) and are
// never undone; the operator's edits can be undone across them (ListEdits). Every call, and
// every edit of the operator's, is proportional to the entries it touches (and to the lines the
// operator's undo steps changed), not to the size of the list, but for a search of the held line
// when the operator's edits lost track of it. User-interface thread only.
class MemoTextList : public queue::TextList {
 public:
  // With follow_appends, an append to a box whose view is at the bottom keeps it there, focused
  // or not; one scrolled up stays where it is.
  explicit MemoTextList(QPlainTextEdit* box, bool follow_appends = false);

  int Count() const override;
  std::string Head() const override;
  void AppendLines(const std::vector<std::string>& lines) override;
  void DeleteHead() override;
  // The operator is writing the head line (ListEdits::InEdit, 30 s): wherever the focus is, a
  // line they changed is taken once they ended it with its line end, or 30 s after their last
  // change to it and after the last box closed; while a box is open, not at all.
  bool HeadInEdit() const override;
  // When the last box closed, or nothing while one is open; without it, no box counts.
  void SetBoxesQuietSince(std::function<std::optional<std::chrono::steady_clock::time_point>()> f) {
    boxes_quiet_since_ = std::move(f);
  }
  void HoldHead() override;
  bool HeldPresent() const override;
  void DeleteHeld(const std::string& text) override;

  QPlainTextEdit* Box() const { return box_; }
  ListEdits* Edits() const { return edits_; }

 private:
  QPlainTextEdit* box_;
  ListEdits* edits_;
  bool follow_appends_;
  std::function<std::optional<std::chrono::steady_clock::time_point>()> boxes_quiet_since_;
};

}  // namespace lists
