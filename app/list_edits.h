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

#include "app/operator_history.h"
#include "app/running_line.h"

class QPlainTextEdit;
class QTextBlock;

namespace app {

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
  // The program's replacement of the whole text (a list read back): no step of the operator's
  // from before it is kept.
  void SetText(const QString& text);

  // The operator's Undo and Redo; false when there is no step.
  bool Undo();
  bool Redo();
  bool CanUndo() const { return history_.CanUndo(); }
  bool CanRedo() const { return history_.CanRedo(); }

  // Whether the operator changed the line of `block` less than `age` ago.
  bool ChangedWithin(const QTextBlock& block, Clock::duration age) const;

  // Scrolling by the operator (the wheel), and whether it was less than `age` ago.
  void NoteOperatorScroll() { scrolled_ = now(); }
  bool ScrolledWithin(Clock::duration age) const;

  // An append came while the operator's cursor stood at the end of the unterminated last line
  // `block`, so that line got its line break from the append. The operator's next Enter there
  // finishes the line: TakeOpenEnd says so, and the cursor goes to the new empty last line
  // instead of opening an empty entry above the appended lines. Moving away forgets it.
  void NoteAppendBelow(const QTextBlock& block);
  bool TakeOpenEnd(const QTextCursor& cursor);

  RunningLine& Running() { return running_; }
  const RunningLine& Running() const { return running_; }

  // The clock of the stamps; tests set their own.
  std::function<Clock::time_point()> now = [] { return Clock::now(); };

 private:
  explicit ListEdits(QPlainTextEdit* box);
  void OnChange(int position, int removed, int added);
  bool AtOpenEnd(const QTextCursor& cursor) const;
  void KeepTextInStep();
  // Turns the text into the undo or redo step's text by one edit of the part that differs, as
  // the operator's; false when there is no step.
  bool Restore(const std::optional<QString>& step);

  QPlainTextEdit* box_;
  OperatorHistory history_;
  RunningLine running_;
  QString text_;          // the raw text after the last edit: the undo step of the next one
  QTextCursor open_end_;  // at the start of the line of NoteAppendBelow; null when none
  bool program_edit_ = false;
  bool restoring_ = false;
  Clock::time_point scrolled_{};
};

}  // namespace app
