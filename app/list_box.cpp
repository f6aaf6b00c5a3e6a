#include "app/list_box.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>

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

}  // namespace app
