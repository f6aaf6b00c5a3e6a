// The line of the entry in work, followed through the operator's edits, so that its completion
// removes that line and never another.
#pragma once

#include <QString>
#include <QTextBlock>
#include <QTextCursor>

class QTextDocument;

namespace lists {

class LineData;

class RunningLine {
 public:
  explicit RunningLine(QTextDocument* doc) : doc_(doc) {}
  ~RunningLine() { Release(); }
  RunningLine(const RunningLine&) = delete;
  RunningLine& operator=(const RunningLine&) = delete;

  // Follows `block` from now on, as it reads now; drops the line followed before.
  void Hold(const QTextBlock& block);
  void Release();

  // The held line's block; invalid when none is held or its block is gone.
  QTextBlock Block() const;
  // Whether the held line is still there with text of its own: its block is gone once the
  // operator deleted it or joined it to the line before, and an emptied line is deleted too.
  bool Present() const;

  // Where the held text starts in its block when the block ends with it, as it read when held:
  // the operator typed at most in front of it (a line begun above it, not yet split off). -1
  // when it is not there as a whole or text follows it.
  int IntactTailColumn() const;

  // After an operator edit that left [position, position + added): a held line that is gone or
  // no longer reads as it did is found again among the edit's lines when one of them reads as it
  // did (an undo of the delete, a line typed in front of it and split off, a cut and paste).
  void Follow(int position, int added);

 private:
  void Mark(const QTextBlock& block);

  QTextDocument* doc_;
  bool held_ = false;
  QString text_;              // as the line read when it was held
  LineData* data_ = nullptr;  // of the held line's block; null once the block died
  // At the start of the held text, moving on as the operator types in front of it; also finds
  // the block without a search in most cases.
  QTextCursor hint_;
};

}  // namespace lists
