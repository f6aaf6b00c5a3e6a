// A list box with its text-list interface, and the operator's keys on it, for the lists' tests.
#pragma once

#include <QCoreApplication>
#include <QKeyEvent>
#include <QTest>
#include <QTextCursor>
#include <chrono>
#include <string>

#include "lists/list_box.h"
#include "lists/list_edits.h"
#include "lists/memo_text_list.h"

namespace app_test {

struct Box {
  Box() : list(&edit) {
    lists::SetUpListBox(&edit);
    list.Edits()->now = [this] { return now; };
  }
  // The text as the program put it there: not the operator's, so not undoable.
  explicit Box(const char* text) : Box() { list.Edits()->SetText(QString::fromUtf8(text)); }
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
  // Keys as the operator types them.
  void Keys(const QString& text) { QTest::keyClicks(&edit, text); }
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(&edit, key, modifiers);
  }
  void Wait(std::chrono::milliseconds time) { now += time; }

  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
  lists::ListBox edit;
  lists::MemoTextList list;
};

}  // namespace app_test
