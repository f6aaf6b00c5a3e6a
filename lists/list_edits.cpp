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

bool IsLineStart(const QString& s, qsizetype i) {
  return i == 0 || s[i - 1] == QChar::ParagraphSeparator;
}

// The lengths of the whole lines that `a` and `b` share at their start and at their end, so
// that an edit of the rest turns one into the other and leaves the lines around it alone.
std::pair<qsizetype, qsizetype> UnchangedLines(const QString& a, const QString& b) {
  const qsizetype shorter = std::min(a.size(), b.size());
  qsizetype head = 0;
  while (head < shorter && a[head] == b[head]) ++head;
  while (!IsLineStart(a, head)) --head;
  qsizetype tail = 0;
  while (tail < shorter - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) ++tail;
  while (tail > 0 && !(IsLineStart(a, a.size() - tail) && IsLineStart(b, b.size() - tail))) --tail;
  return {head, tail};
}

}  // namespace

ListEdits* ListEdits::Of(QPlainTextEdit* box) {
  if (auto* edits = box->findChild<ListEdits*>(QString(), Qt::FindDirectChildrenOnly)) return edits;
  return new ListEdits(box);
}

ListEdits::ListEdits(QPlainTextEdit* box)
    : QObject(box), box_(box), running_(box->document()), text_(box->document()->toRawText()) {
  QTextDocument* doc = box->document();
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
  text_ += added;
  KeepTextInStep();
  history_.Appended(lines);
}

void ListEdits::Remove(const QTextBlock& block) {
  const QString line = block.text();
  RemoveFromBox(block, 0);
  history_.RemovedLine(line);
}

void ListEdits::RemoveRecorded(const QString& recorded, const QTextBlock& block, int column) {
  if (block.isValid() && column >= 0) RemoveFromBox(block, column);
  if (block.isValid() && column > 0) NoteCutBelow(block);
  history_.RemovedLine(recorded);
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
  text_.remove(start, end - start);
  KeepTextInStep();
}

void ListEdits::SetText(const QString& text) {
  {
    core::FlagUp program(program_edit_);
    box_->setPlainText(text);
  }
  text_ = box_->document()->toRawText();
  history_.Clear();
  running_.Release();
}

void ListEdits::KeepTextInStep() {
  // The program's lines hold no character the document would turn into a line break, so the
  // copy matches it; should one slip through, the copy is read anew rather than drift.
  if (text_.size() != box_->document()->characterCount() - 1) text_ = box_->document()->toRawText();
}

bool ListEdits::Undo() {
  return Restore(history_.Undo(text_));
}

bool ListEdits::Redo() {
  return Restore(history_.Redo(text_));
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

void ListEdits::OnChange(int position, int removed, int added) {
  if (program_edit_) return;
  // Where the edit ends at a line start that was a line start before, the line there keeps its
  // text (whole lines deleted or inserted): it is not stamped as changed.
  const int end = position + removed;
  const bool ends_at_kept_line = end <= text_.size() && IsLineStart(text_, end);
  QString text = box_->document()->toRawText();
  if (!restoring_) {
    // The document may count its final block end in a change; the text holds no such end.
    const qsizetype from = std::min<qsizetype>(position, text.size());
    const qsizetype length = std::clamp<qsizetype>(added, 0, text.size() - from);
    const bool added_break =
        QStringView(text).sliced(from, length).contains(QChar::ParagraphSeparator);
    history_.Record(std::move(text_), position, removed, added, added_break);
  }
  text_ = std::move(text);
  const Clock::time_point stamp = now();
  QTextDocument* doc = box_->document();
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

bool ListEdits::Restore(const std::optional<QString>& step) {
  if (!step) return false;
  const QString& text = *step;
  const auto [head, tail] = UnchangedLines(text_, text);
  QTextCursor cursor(box_->document());
  cursor.setPosition(static_cast<int>(head));
  cursor.setPosition(static_cast<int>(text_.size() - tail), QTextCursor::KeepAnchor);
  {
    core::FlagUp restoring(restoring_);
    cursor.insertText(text.mid(head, text.size() - head - tail));
  }
  box_->setTextCursor(cursor);
  return true;
}

}  // namespace lists
