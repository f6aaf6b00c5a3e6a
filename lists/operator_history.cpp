#include "lists/operator_history.h"

#include <algorithm>
#include <utility>

namespace lists {
namespace {

constexpr QChar kBreak = QChar::ParagraphSeparator;

qsizetype Size(const std::deque<LinePatch>& steps) {
  qsizetype size = 0;
  for (const LinePatch& s : steps) {
    for (const QString& line : s.lines) size += line.size() + 1;
  }
  return size;
}

int Lines(const QStringList& lines) {
  return static_cast<int>(lines.size());
}

bool ReachesEnd(const LinePatch& patch, int lines) {
  return patch.first + patch.count == lines;
}

// Where a patch reaches the end of its text, it keeps a line on each side: the last line has no
// line break, so it cannot be inserted or removed as a whole.
void Widen(LinePatch& patch, int lines_now, const OperatorHistory::LinesNow& now) {
  if (!ReachesEnd(patch, lines_now) || patch.first == 0) return;
  if (patch.count > 0 && !patch.lines.isEmpty()) return;
  --patch.first;
  ++patch.count;
  patch.lines.prepend(now(patch.first, 1).value(0));
}

// The step `later` (from the current text back to the one before) after the current text's
// edit `edit` (from the text after it back to the current one): one step from the text after.
LinePatch Composed(const LinePatch& edit, const LinePatch& later, int lines_now,
                   const OperatorHistory::LinesNow& now) {
  const int replaced = Lines(edit.lines);
  const int from = std::min(edit.first, later.first);
  const int to = std::max(edit.first + replaced, later.first + later.count);
  const int count = to - from + edit.count - replaced;
  const QStringList after = now(from, count);
  // Line `i` of the text between the two edits.
  const auto between = [&](int i) {
    if (i >= edit.first && i < edit.first + replaced) return edit.lines[i - edit.first];
    return after.value(i < edit.first ? i - from : i - replaced + edit.count - from);
  };
  LinePatch patch{from, count, {}};
  for (int i = from; i < later.first; ++i) patch.lines << between(i);
  patch.lines += later.lines;
  for (int i = later.first + later.count; i < to; ++i) patch.lines << between(i);
  Widen(patch, lines_now, now);
  return patch;
}

// The old rule of a removed entry among the lines a step changed: the first line that reads
// `line` goes, else the tail of the first that ends with it. `first` is where `lines` start in
// the step's text, `at_end` whether they end it.
std::optional<LineRemoval> RemoveAmong(QStringList& lines, const QString& line, int first,
                                       bool at_end) {
  for (int i = 0; i < Lines(lines); ++i) {
    const bool last = at_end && i + 1 == Lines(lines);
    if (lines[i] != line || (last && line.isEmpty())) continue;  // an empty last line is no entry
    if (last)
      lines[i].clear();
    else
      lines.removeAt(i);
    return LineRemoval{first + i, 0};
  }
  for (int i = 0; !line.isEmpty() && i < Lines(lines); ++i) {
    if (lines[i].size() <= line.size() || !lines[i].endsWith(line)) continue;
    const auto column = static_cast<int>(lines[i].size() - line.size());
    lines[i].truncate(column);
    return LineRemoval{first + i, column};
  }
  return std::nullopt;
}

// The removal `at` of the text `patch` is taken from (of `lines` lines) made in the text it
// gives too; where that text loses `line`, from the text patch's view.
std::optional<LineRemoval> RemoveInStep(LinePatch& patch, const QString& line,
                                        std::optional<LineRemoval> at, int lines) {
  const bool at_end = ReachesEnd(patch, lines);
  if (at && at->line < patch.first) {
    if (at->column == 0) --patch.first;
    return at;
  }
  if (at && at->line >= patch.first + patch.count)
    return LineRemoval{at->line - patch.count + Lines(patch.lines), at->column};
  // The step changed that line (or it was in no text): its own lines are searched.
  if (at && at->column == 0 && at->line != lines - 1) --patch.count;
  return RemoveAmong(patch.lines, line, patch.first, at_end);
}

}  // namespace

QStringList SplitLines(const QString& text) {
  return text.split(kBreak);
}

QString JoinLines(const QStringList& lines) {
  return lines.join(kBreak);
}

LinePatch Difference(const QStringList& later, const QStringList& earlier) {
  const int shorter = std::min(Lines(later), Lines(earlier));
  int head = 0;
  while (head < shorter && later[head] == earlier[head]) ++head;
  int tail = 0;
  while (tail < shorter - head &&
         later[Lines(later) - 1 - tail] == earlier[Lines(earlier) - 1 - tail])
    ++tail;
  if (tail == 0 && head > 0 && (head == Lines(later) || head == Lines(earlier))) --head;
  return {head, Lines(later) - head - tail, earlier.mid(head, Lines(earlier) - head - tail)};
}

LinePatch Narrowed(const LinePatch& patch, const QStringList& replaced, int later_lines) {
  const int count = patch.count;
  const int size = Lines(patch.lines);
  int head = 0;
  while (head < count && head < size && replaced.value(head) == patch.lines[head]) ++head;
  int tail = 0;
  while (tail < count - head && tail < size - head &&
         replaced.value(count - 1 - tail) == patch.lines[size - 1 - tail])
    ++tail;
  const bool at_end = ReachesEnd(patch, later_lines) && tail == 0;
  if (at_end && head > 0 && (head == count || head == size)) --head;
  return {patch.first + head, count - head - tail, patch.lines.mid(head, size - head - tail)};
}

void OperatorHistory::Record(LinePatch before, int lines_now, int position, int removed, int added,
                             bool added_break, const LinesNow& now) {
  redo_.clear();
  const bool typing = removed == 0 && added > 0 && !added_break;
  if (typing && typing_ && position == typing_end_ && !undo_.empty())
    undo_.back() = Composed(before, undo_.back(), lines_now, now);
  else
    undo_.push_back(std::move(before));
  Trim();
  typing_ = typing;
  typing_end_ = position + added;
}

std::optional<LinePatch> OperatorHistory::Undo(const LinesNow& now) {
  return Step(undo_, redo_, now);
}

std::optional<LinePatch> OperatorHistory::Redo(const LinesNow& now) {
  return Step(redo_, undo_, now);
}

std::optional<LinePatch> OperatorHistory::Step(std::deque<LinePatch>& from,
                                               std::deque<LinePatch>& to, const LinesNow& now) {
  if (from.empty()) return std::nullopt;
  typing_ = false;
  LinePatch patch = std::move(from.back());
  from.pop_back();
  to.push_back({patch.first, Lines(patch.lines), now(patch.first, patch.count)});
  return patch;
}

void OperatorHistory::Appended(const QStringList& lines, int lines_before,
                               const QString& last_line) {
  if (lines.isEmpty()) return;
  for (auto* steps : {&undo_, &redo_}) {
    int count = lines_before;
    QString last = last_line;
    for (auto step = steps->rbegin(); step != steps->rend(); ++step) {
      const int next_count = count - step->count + Lines(step->lines);
      if (!ReachesEnd(*step, count)) {
        count = next_count;
        continue;
      }
      // The appended lines follow both ends: the empty last lines they fill are the same.
      QString next_last = step->lines.back();
      if (last.isEmpty()) --step->count;
      if (step->lines.back().isEmpty()) step->lines.removeLast();
      count = next_count;
      last = std::move(next_last);
    }
  }
  // Steps only lose lines here: nothing to trim.
}

void OperatorHistory::RemovedLine(const QString& line, std::optional<LineRemoval> at,
                                  int lines_before) {
  for (auto* steps : {&undo_, &redo_}) {
    int count = lines_before;
    std::optional<LineRemoval> here = at;
    for (auto step = steps->rbegin(); step != steps->rend(); ++step) {
      const int next_count = count - step->count + Lines(step->lines);
      here = RemoveInStep(*step, line, here, count);
      count = next_count;
    }
  }
}

void OperatorHistory::Clear() {
  undo_.clear();
  redo_.clear();
  typing_ = false;
}

void OperatorHistory::Trim() {
  while (undo_.size() > kMaxSteps) undo_.pop_front();
  // Summed once and not again for each dropped step: the steps may hold megabytes.
  qsizetype size = Size(undo_) + Size(redo_);
  while (!undo_.empty() && size > kMaxCharacters) {
    size -= Size({undo_.front()});
    undo_.pop_front();
  }
}

}  // namespace lists
