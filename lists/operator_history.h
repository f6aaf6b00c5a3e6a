// The operator's undo and redo steps of one list, kept apart from the document's own undo stack:
// that one is cleared by every program edit, this one takes the program's edits in. Texts are a
// document's raw text (QTextDocument::toRawText, U+2029 between lines).
#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <optional>

namespace lists {

class OperatorHistory {
 public:
  // Before an operator edit turned `before` into the current text: it replaced `removed`
  // characters at `position` by `added` ones. Typing that goes on where the last typing ended is
  // one step with it. Clears the redo steps.
  void Record(QString before, int position, int removed, int added, bool added_break);

  // The text to restore for an undo or a redo of `current`, or none when there is no step.
  std::optional<QString> Undo(QString current);
  std::optional<QString> Redo(QString current);
  bool CanUndo() const { return !undo_.empty(); }
  bool CanRedo() const { return !redo_.empty(); }

  // The program's edits, made in every step too, so that neither an undo nor a redo brings back
  // a recorded entry or takes away an appended one.
  void Appended(const QStringList& lines);
  void RemovedLine(const QString& line);
  // Forgets every step.
  void Clear();

  // At most this many steps of at most this many characters in all are kept; the oldest go.
  static constexpr size_t kMaxSteps = 100;
  static constexpr qsizetype kMaxCharacters = 16 << 20;

 private:
  // Moves `current` onto `to` and gives back the last step of `from`: undo and redo mirrored.
  std::optional<QString> Step(std::deque<QString>& from, std::deque<QString>& to, QString current);
  void Trim();

  std::deque<QString> undo_;
  std::deque<QString> redo_;
  bool typing_ = false;  // the last step is typing that ended at typing_end_
  int typing_end_ = 0;
};

// The list rules on a raw text, shared with the live document: an append starts a line of its
// own, a removed line goes with its line break.
void AppendRawLines(QString& text, const QStringList& lines);
// Removes the first line that reads `line`, else cuts `line` off the end of the first line that
// ends with it (text typed in front of it, not yet split off); false when there is neither.
bool RemoveRawLine(QString& text, const QString& line);

}  // namespace lists
