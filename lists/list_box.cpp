#include "lists/list_box.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QTextBlock>
#include <QTextDocument>
#include <functional>
#include <optional>
#include <utility>

#include "lists/list_edits.h"
#include "lists/memo_text_list.h"
#include "queue/list_text.h"

namespace lists {
namespace {

bool HasListBreak(const QString& text) {
  for (QChar c : text) {
    if (queue::IsListBreak(c.unicode())) return true;
  }
  return false;
}

bool IsEnter(const QKeyEvent* event) {
  return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

bool IsRedo(QKeyEvent* event) {
  return event->matches(QKeySequence::Redo) ||
         (event->key() == Qt::Key_Y && event->modifiers() == Qt::ControlModifier);
}

// Points a standard context menu entry at the operator's own history.
void Rewire(QMenu* menu, const char* name, bool enabled, const std::function<void()>& run) {
  auto* action = menu->findChild<QAction*>(QLatin1String(name));
  if (!action) return;
  action->disconnect();
  action->setEnabled(enabled);
  QObject::connect(action, &QAction::triggered, menu, run);
}

}  // namespace

QString WithLineBreaks(QString text) {
  for (QChar& c : text) {
    if (queue::IsListBreak(c.unicode())) c = QLatin1Char('\n');
  }
  return text;
}

ListBox::ListBox(QWidget* parent) : QPlainTextEdit(parent) {
  SetUpListBox(this);
}

void ListBox::keyPressEvent(QKeyEvent* event) {
  if (!isReadOnly() && IsEnter(event)) {
    if (const std::optional<int> to = ListEdits::Of(this)->TakeOpenEnd(textCursor())) {
      // The line already has its break (from an append, or from the line the program cut off
      // behind it): go on below instead of opening an empty entry.
      ListEdits::Of(this)->NoteEnded(textCursor().block());
      QTextCursor cursor = textCursor();
      cursor.setPosition(*to);
      setTextCursor(cursor);
      event->accept();
      return;
    }
  }
  if (!isReadOnly() && (event->matches(QKeySequence::Undo) || IsRedo(event))) {
    ListEdits* edits = ListEdits::Of(this);
    if (event->matches(QKeySequence::Undo) ? edits->Undo() : edits->Redo()) ensureCursorVisible();
    event->accept();
    return;
  }
  if (IsEnter(event) && (event->modifiers() & Qt::ShiftModifier)) {
    QKeyEvent plain(event->type(), event->key(), event->modifiers() & ~Qt::ShiftModifier,
                    event->text(), event->isAutoRepeat(), event->count());
    QPlainTextEdit::keyPressEvent(&plain);
    event->setAccepted(plain.isAccepted());
    return;
  }
  if (!isReadOnly() && HasListBreak(event->text())) {
    textCursor().insertText(WithLineBreaks(event->text()));
    ensureCursorVisible();
    event->accept();
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

void ListBox::insertFromMimeData(const QMimeData* source) {
  if (!source->hasText() || !HasListBreak(source->text())) {
    QPlainTextEdit::insertFromMimeData(source);
    return;
  }
  QMimeData plain;
  plain.setText(WithLineBreaks(source->text()));
  QPlainTextEdit::insertFromMimeData(&plain);
}

void ListBox::inputMethodEvent(QInputMethodEvent* event) {
  if (!HasListBreak(event->commitString())) {
    QPlainTextEdit::inputMethodEvent(event);
    return;
  }
  QInputMethodEvent plain(event->preeditString(), event->attributes());
  plain.setCommitString(WithLineBreaks(event->commitString()), event->replacementStart(),
                        event->replacementLength());
  QPlainTextEdit::inputMethodEvent(&plain);
}

void ListBox::SetQueueAgain(std::function<void(const QStringList& lines)> queue_again) {
  queue_again_ = std::move(queue_again);
}

QStringList ListBox::LinesAt(const QPoint& pos) const {
  QTextCursor cursor = textCursor();
  if (!cursor.hasSelection()) cursor = cursorForPosition(pos);
  QStringList lines;
  const QTextDocument* doc = document();
  const QTextBlock last = doc->findBlock(cursor.selectionEnd());
  for (QTextBlock b = doc->findBlock(cursor.selectionStart()); b.isValid(); b = b.next()) {
    if (!b.text().isEmpty()) lines << b.text();
    if (b == last) break;
  }
  return lines;
}

void ListBox::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = createStandardContextMenu(event->pos());
  // popup(), not exec(): a nested loop here would hold a transfer's waits while the menu is open.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  ListEdits* edits = ListEdits::Of(this);
  const bool editable = !isReadOnly();
  Rewire(menu, "edit-undo", editable && edits->CanUndo(), [edits] { edits->Undo(); });
  Rewire(menu, "edit-redo", editable && edits->CanRedo(), [edits] { edits->Redo(); });
  if (queue_again_) {
    const QStringList lines = LinesAt(event->pos());
    menu->addSeparator();
    QAction* again = menu->addAction(QStringLiteral("Queue again"));
    again->setObjectName(QStringLiteral("queue-again"));
    again->setEnabled(!lines.isEmpty());
    connect(again, &QAction::triggered, this, [this, lines] {
      if (queue_again_) queue_again_(lines);
    });
  }
  menu->popup(event->globalPos());
}

}  // namespace lists
