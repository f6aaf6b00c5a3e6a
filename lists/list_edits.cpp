#include "lists/list_edits.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <utility>

#include "core/flag_up.h"
#include "lists/line_data.h"

namespace lists {
namespace {

constexpr QChar kBreak = QChar::ParagraphSeparator;

// The raw text of `doc` from `from` up to `to`, line breaks as U+2029.
QString RawText(QTextDocument* doc, int from, int to) {
  if (to <= from) return {};
  QTextCursor span(doc);
  span.setPosition(from);
  span.setPosition(to, QTextCursor::KeepAnchor);
  return span.selectedText();
}

}  // namespace

ListEdits* ListEdits::Of(QPlainTextEdit* box) {
  if (auto* edits = box->findChild<ListEdits*>(QString(), Qt::FindDirectChildrenOnly)) return edits;
  return new ListEdits(box);
}

ListEdits::ListEdits(QPlainTextEdit* box) : QObject(box), box_(box), running_(box->document()) {
  QTextDocument* doc = box->document();
  text_.Assign(doc->toRawText());
  // The document's own history would be cleared by every program edit; this one is not.
  doc->setUndoRedoEnabled(false);
  connect(doc, &QTextDocument::contentsChange, this,
          [this](int position, int removed, int added) { OnChange(position, removed, added); });
  connect(box, &QPlainTextEdit::cursorPositionChanged, this, [this] {
    if (!open_end_.isNull() && !AtOpenEnd(box_->textCursor())) open_end_ = QTextCursor();
  });
}

void ListEdits::NoteAppendBelow(const QTextBlock& block) {
  open_end_ = QTextCursor(block);
  open_end_cut_ = false;
}

void ListEdits::NoteCutBelow(const QTextBlock& block) {
  open_end_ = QTextCursor(block);
  open_end_cut_ = true;
}

std::optional<int> ListEdits::TakeOpenEnd(const QTextCursor& cursor) {
  const bool open = !open_end_.isNull() && AtOpenEnd(cursor);
  open_end_ = QTextCursor();
  if (!open) return std::nullopt;
  if (open_end_cut_) return cursor.block().next().position();
  return box_->document()->characterCount() - 1;
}

bool ListEdits::AtOpenEnd(const QTextCursor& cursor) const {
  return !cursor.hasSelection() && cursor.atBlockEnd() &&
         cursor.block().position() == open_end_.position() && cursor.block().next().isValid();
}

void ListEdits::Append(const QStringList& lines) {
  if (lines.isEmpty()) return;
  QString added;
  QTextDocument* doc = box_->document();
  const QTextBlock last = doc->lastBlock();
  const int lines_before = doc->blockCount();
  const QString last_line = last.text();
  const bool into_empty_line = last.length() <= 1;
  if (!into_empty_line) added += QChar::ParagraphSeparator;
  for (const QString& line : lines) added += line + QChar::ParagraphSeparator;
  {
    core::FlagUp program(program_edit_);
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(added);
  }
  // The empty last line the operator may have touched now holds the program's line only.
  if (LineData* data = into_empty_line ? LineData::Find(last) : nullptr) {
    data->changed_by_operator = false;
    data->ended_by_operator = false;
  }
  text_.Replace(text_.Size(), 0, added);
  KeepTextInStep();
  history_.Appended(lines, lines_before, last_line);
}

void ListEdits::Remove(const QTextBlock& block) {
  const QString line = block.text();
  const LineRemoval at{block.blockNumber(), 0};
  const int lines_before = box_->document()->blockCount();
  RemoveFromBox(block, 0);
  history_.RemovedLine(line, at, lines_before);
}

void ListEdits::RemoveRecorded(const QString& recorded, const QTextBlock& block, int column) {
  std::optional<LineRemoval> at;
  const int lines_before = box_->document()->blockCount();
  if (block.isValid() && column >= 0) {
    at = LineRemoval{block.blockNumber(), column};
    RemoveFromBox(block, column);
  }
  if (block.isValid() && column > 0) NoteCutBelow(block);
  history_.RemovedLine(recorded, at, lines_before);
}

void ListEdits::RemoveFromBox(const QTextBlock& block, int column) {
  const int start = block.position() + column;
  const int line_end = block.position() + block.length() - 1;
  // From column 0 the line goes with its break; from further on, the text in front stays a line.
  const int end = column == 0 && block.next().isValid() ? block.next().position() : line_end;
  {
    core::FlagUp program(program_edit_);
    QTextCursor cursor(box_->document());
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
  }
  text_.Replace(start, end - start, {});
  KeepTextInStep();
}

void ListEdits::SetText(const QString& text) {
  {
    core::FlagUp program(program_edit_);
    box_->setPlainText(text);
  }
  text_.Assign(box_->document()->toRawText());
  history_.Clear();
  running_.Release();
}

void ListEdits::KeepTextInStep() {
  // The program's lines hold no character the document would turn into a line break, so the
  // copy matches it; should one slip through, the copy is read anew rather than drift.
  if (text_.Size() != box_->document()->characterCount() - 1)
    text_.Assign(box_->document()->toRawText());
}

QStringList ListEdits::LinesNow(int first, int count) const {
  QStringList lines;
  for (QTextBlock b = box_->document()->findBlockByNumber(first);
       b.isValid() && lines.size() < count; b = b.next())
    lines << b.text();
  return lines;
}

bool ListEdits::Undo() {
  return Restore(history_.Undo([this](int first, int count) { return LinesNow(first, count); }));
}

bool ListEdits::Redo() {
  return Restore(history_.Redo([this](int first, int count) { return LinesNow(first, count); }));
}

bool ListEdits::InEdit(const QTextBlock& block, std::optional<Clock::time_point> quiet_since,
                       Clock::duration age) const {
  const LineData* data = LineData::Find(block);
  if (!data || !data->changed_by_operator) return false;
  if (!quiet_since) return true;
  if (data->ended_by_operator) return false;
  return now() - std::max(data->changed, *quiet_since) < age;
}

void ListEdits::NoteEnded(const QTextBlock& block) {
  if (LineData* data = LineData::Find(block)) data->ended_by_operator = data->changed_by_operator;
}

LinePatch ListEdits::Before(int position, int removed, int added, bool& added_break) {
  QTextDocument* doc = box_->document();
  const qsizetype old_size = text_.Size();
  const qsizetype new_size = doc->characterCount() - 1;
  // The document may count its final block end in a change; the text holds no such end.
  const qsizetype cut =
      std::clamp<qsizetype>(removed, 0, std::max<qsizetype>(old_size - position, 0));
  const qsizetype put =
      std::clamp<qsizetype>(added, 0, std::max<qsizetype>(new_size - position, 0));
  if (position < 0 || position > old_size || old_size - cut + put != new_size) {
    const QString now = doc->toRawText();
    added_break = true;
    LinePatch patch = Difference(SplitLines(now), SplitLines(text_.Whole()));
    text_.Assign(now);
    return patch;
  }
  // The lines the change touched, as they read now: the text around the change is as it was.
  const QTextBlock first = doc->findBlock(position);
  const QTextBlock last = doc->findBlock(static_cast<int>(position + put));
  const int start = first.position();
  const QString now = RawText(doc, start, last.position() + last.length() - 1);
  const qsizetype before = position - start;
  const QString put_text = now.mid(before, put);
  added_break = put_text.contains(kBreak);
  const QString was = now.left(before) + text_.Mid(position, cut) + now.mid(before + put);
  text_.Replace(position, cut, put_text);
  return {first.blockNumber(), last.blockNumber() - first.blockNumber() + 1, SplitLines(was)};
}

void ListEdits::OnChange(int position, int removed, int added) {
  if (program_edit_) return;
  // Where the edit ends at a line start that was a line start before, the line there keeps its
  // text (whole lines deleted or inserted): it is not stamped as changed.
  const int end = position + removed;
  const bool ends_at_kept_line =
      end <= text_.Size() && (end == 0 || (end > 0 && text_.At(end - 1) == kBreak));
  bool added_break = false;
  LinePatch before = Before(position, removed, added, added_break);
  QTextDocument* doc = box_->document();
  if (!restoring_) {
    history_.Record(std::move(before), doc->blockCount(), position, removed, added, added_break,
                    [this](int first, int count) { return LinesNow(first, count); });
  }
  const Clock::time_point stamp = now();
  for (QTextBlock b = doc->findBlock(position); b.isValid() && b.position() <= position + added;
       b = b.next()) {
    if (b.position() == position + added && ends_at_kept_line) break;
    LineData* data = LineData::Get(b);
    data->changed_by_operator = true;
    data->changed = stamp;
    const int line_end = b.position() + b.length() - 1;
    data->ended_by_operator =
        b.next().isValid() && line_end >= position && line_end < position + added;
  }
  running_.Follow(position, added);
}

bool ListEdits::Restore(const std::optional<LinePatch>& step) {
  if (!step) return false;
  QTextDocument* doc = box_->document();
  const int lines = doc->blockCount();
  const LinePatch patch = Narrowed(*step, LinesNow(step->first, step->count), lines);
  const bool to_end = patch.first + patch.count == lines;
  QString text = JoinLines(patch.lines);
  if (!to_end && !patch.lines.isEmpty()) text += kBreak;
  QTextCursor cursor(doc);
  cursor.setPosition(doc->findBlockByNumber(patch.first).position());
  cursor.setPosition(to_end ? doc->characterCount() - 1
                            : doc->findBlockByNumber(patch.first + patch.count).position(),
                     QTextCursor::KeepAnchor);
  {
    core::FlagUp restoring(restoring_);
    cursor.insertText(text);
  }
  box_->setTextCursor(cursor);
  return true;
}

}  // namespace lists
