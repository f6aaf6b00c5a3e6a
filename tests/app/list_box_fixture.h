// A list box with its text-list interface, and the operator's keys on it, for the lists' tests.
#pragma once

#include <QCoreApplication>
#include <QKeyEvent>
#include <QTextCursor>
#include <string>

#include "app/list_box.h"
#include "app/memo_text_list.h"

namespace app_test {

struct Box {
  Box() : list(&edit) { app::SetUpListBox(&edit); }
  explicit Box(const char* text) : Box() { edit.setPlainText(QString::fromUtf8(text)); }
  std::string Text() const { return edit.toPlainText().toStdString(); }
  void Type(char c) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(QChar::fromLatin1(c)));
    QCoreApplication::sendEvent(&edit, &press);
  }
  void PlaceCaret(int anchor, int position) {
    QTextCursor cursor = edit.textCursor();
    cursor.setPosition(anchor);
    cursor.setPosition(position, QTextCursor::KeepAnchor);
    edit.setTextCursor(cursor);
  }
  app::ListBox edit;
  app::MemoTextList list;
};

}  // namespace app_test
