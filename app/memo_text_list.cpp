#include "app/memo_text_list.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace app {
namespace {

// Runs one program edit on `box` with undo recording off, which also drops the undo history:
// an undo step recorded before the edit would refer to positions the edit has moved.
template <typename Edit>
void ProgramEdit(QPlainTextEdit* box, Edit edit) {
  QTextDocument* doc = box->document();
  doc->setUndoRedoEnabled(false);
  edit(doc);
  doc->setUndoRedoEnabled(true);
}

}  // namespace

void SetUpListBox(QPlainTextEdit* box) {
  box->setReadOnly(false);
  box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  box->setTabChangesFocus(true);
}

int MemoTextList::Count() const {
  const QTextDocument* doc = box_->document();
  int count = doc->blockCount();
  if (doc->lastBlock().length() <= 1) --count;  // an empty last line is no entry
  return count;
}

std::string MemoTextList::Head() const {
  return box_->document()->firstBlock().text().toStdString();
}

void MemoTextList::AppendLines(const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  QString text;
  QTextDocument* doc = box_->document();
  if (!doc->isEmpty() && doc->lastBlock().length() > 1) text += QLatin1Char('\n');
  for (const std::string& line : lines) {
    text += QString::fromStdString(line);
    text += QLatin1Char('\n');
  }
  // An insertion at the caret's own position would carry the caret along; put it back.
  const QTextCursor before = box_->textCursor();
  const int anchor = before.anchor();
  const int position = before.position();
  ProgramEdit(box_, [&](QTextDocument* d) {
    QTextCursor cursor(d);
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    cursor.insertText(text);
    cursor.endEditBlock();
  });
  QTextCursor after = box_->textCursor();
  if (after.anchor() != anchor || after.position() != position) {
    after.setPosition(anchor);
    after.setPosition(position, QTextCursor::KeepAnchor);
    box_->setTextCursor(after);
  }
}

void MemoTextList::DeleteHead() {
  if (Count() == 0) return;
  ProgramEdit(box_, [](QTextDocument* d) {
    const QTextBlock head = d->firstBlock();
    QTextCursor cursor(d);
    cursor.beginEditBlock();
    cursor.setPosition(head.position());
    if (head.next().isValid())
      cursor.setPosition(head.next().position(), QTextCursor::KeepAnchor);
    else
      cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.endEditBlock();
  });
}

}  // namespace app
