// The queue's text-list interface over one of the main window's text boxes.
#pragma once

#include <QPlainTextEdit>
#include <string>
#include <vector>

#include "queue/text_list.h"

namespace app {

// Sets a box up as one of the three lists: editable, no scroll bars, long lines wrapped at the
// box's width, Tab moving the focus on.
void SetUpListBox(QPlainTextEdit* box);

// An entry is one block of the box's document. The program's edits keep the operator's cursor
// and selection where they were and clear the box's undo history (undo could otherwise remove
// an appended URL or bring back a recorded one). Every call is proportional to the entries it
// touches, not to the size of the list. User-interface thread only.
class MemoTextList : public queue::TextList {
 public:
  explicit MemoTextList(QPlainTextEdit* box) : box_(box) {}

  int Count() const override;
  std::string Head() const override;
  void AppendLines(const std::vector<std::string>& lines) override;
  void DeleteHead() override;

  QPlainTextEdit* Box() const { return box_; }

 private:
  QPlainTextEdit* box_;
};

}  // namespace app
