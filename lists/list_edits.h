// Who edits one list: the operator's edits are stamped on their lines and can be undone; the
// program's edits are neither, and they are made in the operator's undo steps too.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTextCursor>
#include <chrono>
#include <functional>
#include <optional>

#include "lists/chunked_text.h"
#include "lists/operator_history.h"
#include "lists/running_line.h"

class QPlainTextEdit;
class QTextBlock;

namespace lists {

class ListEdits : public QObject {
  Q_OBJECT

 public:
  using Clock = std::chrono::steady_clock;

  // The edits of `box`: made on the first call, owned by the box. The box's document keeps no
  // undo history of its own from then on.
  static ListEdits* Of(QPlainTextEdit* box);

  // The program's edits: each line of `lines` as a new last line, and the removal of `block`
  // (a valid block of the box) with its line break.
  void Append(const QStringList& lines);
  void Remove(const QTextBlock& block);
  // The program's record of the line `recorded`: its text goes from the operator's undo steps,
  // also where the line is no longer in the box, and from the box the text of `block` from
  // `column` on (the whole line with its line break from column 0). Nothing is removed from the
  // box for an invalid block or a negative column.
  void RemoveRecorded(const QString& recorded, const QTextBlock& block, int column);
  // The program's replacement of the whole text (a list read back): no step of the operator's
  // from before it is kept.
  void SetText(const QString& text);

  // The operator's Undo and Redo; false when there is no step.
  bool Undo();
  bool Redo();
  bool CanUndo() const { return history_.CanUndo(); }
  bool CanRedo() const { return history_.CanRedo(); }

  // Whether the operator is still writing the line of `block`: they changed it and, while boxes
  // are open (`quiet_since` empty), that is enough; otherwise they did not end it with its line
  // end, and it changed less than `age` before now or before the boxes were last closed
  // (`quiet_since`).
  bool InEdit(const QTextBlock& block, std::optional<Clock::time_point> quiet_since,
              Clock::duration age) const;
  // The operator ended the line of `block` without an edit (Enter where it had its line end).
  void NoteEnded(const QTextBlock& block);

  // An append came while the operator's cursor stood at the end of the unterminated last line
  // `block`, so that line got its line break from the append; or the program cut the recorded
  // text off the end of `block`, behind what the operator typed in front of it. The operator's
  // next Enter there finishes the line: TakeOpenEnd gives where the cursor goes instead of
  // opening an empty entry (the new empty last line below the appended lines, or the line after
  // the cut one). Moving away forgets it.
  void NoteAppendBelow(const QTextBlock& block);
  void NoteCutBelow(const QTextBlock& block);
  std::optional<int> TakeOpenEnd(const QTextCursor& cursor);

  RunningLine& Running() { return running_; }
  const RunningLine& Running() const { return running_; }

  // The clock of the stamps; tests set their own.
  std::function<Clock::time_point()> now = [] { return Clock::now(); };

 private:
  explicit ListEdits(QPlainTextEdit* box);
  void OnChange(int position, int removed, int added);
  void RemoveFromBox(const QTextBlock& block, int column);
  bool AtOpenEnd(const QTextCursor& cursor) const;
  void KeepTextInStep();
  // The step back to the text before the operator's edit: from the changed lines, or from the
  // whole texts when Qt's account of the change does not add up.
  LinePatch Before(int position, int removed, int added, bool& added_break);
  QStringList LinesNow(int first, int count) const;
  // Makes the undo or redo step's change as one edit of the lines it changes, as the operator's;
  // false when there is no step.
  bool Restore(const std::optional<LinePatch>& step);

  QPlainTextEdit* box_;
  OperatorHistory history_;
  RunningLine running_;
  ChunkedText text_;           // the raw text after the last edit: what the next one changed
  QTextCursor open_end_;       // at the start of the line of NoteAppendBelow; null when none
  bool open_end_cut_ = false;  // ... of NoteCutBelow
  bool program_edit_ = false;
  bool restoring_ = false;
};

}  // namespace lists
