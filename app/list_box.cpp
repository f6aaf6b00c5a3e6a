#include "app/list_box.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QWheelEvent>
#include <functional>
#include <memory>

#include "app/list_edits.h"
#include "app/memo_text_list.h"
#include "queue/list_text.h"

namespace app {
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
  if (!isReadOnly() && IsEnter(event) && ListEdits::Of(this)->TakeOpenEnd(textCursor())) {
    // The line already ends where an append gave it its break: go on below the appended lines.
    moveCursor(QTextCursor::End);
    event->accept();
    return;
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

void ListBox::wheelEvent(QWheelEvent* event) {
  ListEdits::Of(this)->NoteOperatorScroll();
  QPlainTextEdit::wheelEvent(event);
}

void ListBox::contextMenuEvent(QContextMenuEvent* event) {
  std::unique_ptr<QMenu> menu(createStandardContextMenu(event->pos()));
  ListEdits* edits = ListEdits::Of(this);
  const bool editable = !isReadOnly();
  Rewire(menu.get(), "edit-undo", editable && edits->CanUndo(), [edits] { edits->Undo(); });
  Rewire(menu.get(), "edit-redo", editable && edits->CanRedo(), [edits] { edits->Redo(); });
  menu->exec(event->globalPos());
}

}  // namespace app
