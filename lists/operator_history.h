// The operator's undo and redo steps of one list, kept apart from the document's own undo stack:
// that one is cleared by every program edit, this one takes the program's edits in. A text is
// seen as its lines (a document's raw text split at U+2029: never none, the last one empty when
// the text ends with a line break), and a step holds only the lines it changes, so that an edit
// of one line of a long list costs that line.
#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>

namespace lists {

// Lines [first, first + count) of one text read `lines` in another; the lines around are the
// same in both. One that reaches the end of its text has at least one line on each side.
struct LinePatch {
  int first = 0;
  int count = 0;
  QStringList lines;
};

// The program's removal of an entry from the current text (or from a step's): line `line` goes
// with its line break (only its text when it is the last line), or from `column` on its tail.
struct LineRemoval {
  int line = 0;
  int column = 0;
};

class OperatorHistory {
 public:
  // The current text's lines [first, first + count).
  using LinesNow = std::function<QStringList(int first, int count)>;

  // After an operator edit that left `lines_now` lines; `before` turns the current text back
  // into the one before it (the edit replaced `removed` characters at `position` by `added`
  // ones). Typing that goes on where the last typing ended is one step with it. Clears the redo
  // steps.
  void Record(LinePatch before, int lines_now, int position, int removed, int added,
              bool added_break, const LinesNow& now);

  // The patch that turns the current text into the undo's or redo's, or none when there is no
  // step. The step's way back is kept as the other's, read through `now` before the change.
  std::optional<LinePatch> Undo(const LinesNow& now);
  std::optional<LinePatch> Redo(const LinesNow& now);
  bool CanUndo() const { return !undo_.empty(); }
  bool CanRedo() const { return !redo_.empty(); }

  // The program's edits, made in every step too, so that neither an undo nor a redo brings back
  // a recorded entry or takes away an appended one. Both are told the current text as it was
  // before the edit: its number of lines and its last line. `at` is where the entry `line` left
  // the current text; in a step it goes from the same place when the step did not change that
  // line, else from among the lines the step changed (the first that reads `line`, else the
  // first that ends with it), and from the lines a step changed when it was not in the text.
  void Appended(const QStringList& lines, int lines_before, const QString& last_line);
  void RemovedLine(const QString& line, std::optional<LineRemoval> at, int lines_before);
  // Forgets every step.
  void Clear();

  // At most this many steps of at most this many characters in all are kept; the oldest go.
  static constexpr size_t kMaxSteps = 100;
  static constexpr qsizetype kMaxCharacters = 16 << 20;

 private:
  std::optional<LinePatch> Step(std::deque<LinePatch>& from, std::deque<LinePatch>& to,
                                const LinesNow& now);
  void Trim();

  // Each step is taken from the text the one behind it (nearer the end) gives, the last one from
  // the current text.
  std::deque<LinePatch> undo_;
  std::deque<LinePatch> redo_;
  bool typing_ = false;  // the last step is typing that ended at typing_end_
  int typing_end_ = 0;
};

// The lines of `text`, and the text of `lines`.
QStringList SplitLines(const QString& text);
QString JoinLines(const QStringList& lines);
// The patch that turns `later` into `earlier`, leaving the lines they share at their start and
// their end alone.
LinePatch Difference(const QStringList& later, const QStringList& earlier);
// `patch` without the lines at its ends that it leaves as they are: `replaced` are the lines it
// replaces, of a text of `later_lines` lines.
LinePatch Narrowed(const LinePatch& patch, const QStringList& replaced, int later_lines);

}  // namespace lists
