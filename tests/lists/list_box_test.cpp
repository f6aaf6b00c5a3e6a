#include <gtest/gtest.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>

#include "lists/list_box.h"
#include "tests/lists/list_box_fixture.h"

namespace {

using app_test::Box;

TEST(ListBox, IsEditableWithoutScrollBarsAndWraps) {
  Box box;
  EXPECT_FALSE(box.edit.isReadOnly());
  EXPECT_EQ(box.edit.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(box.edit.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(box.edit.lineWrapMode(), QPlainTextEdit::WidgetWidth);
  EXPECT_TRUE(box.edit.tabChangesFocus());
}

// However the operator enters it, what shows as two lines is two entries.
TEST(ListBox, TypedPastedOrComposedBreaksEndTheEntry) {
  const QString separators[] = {QString(QChar(0x2028)), QString(QChar(0x2029)),
                                QString(QChar(0xFDD0)), QString(QChar(0xFDD1))};
  Box box;
  box.edit.setFocus();
  QTest::keyClicks(&box.edit, QStringLiteral("http://h/first.zip"));
  QTest::keyClick(&box.edit, Qt::Key_Return, Qt::ShiftModifier);
  QTest::keyClicks(&box.edit, QStringLiteral("http://h/second.zip"));
  QTest::keyClick(&box.edit, Qt::Key_Enter, Qt::ShiftModifier);
  for (const QString& separator : separators) {
    QKeyEvent typed(QEvent::KeyPress, 0, Qt::NoModifier, "t" + separator);
    QCoreApplication::sendEvent(&box.edit, &typed);
  }
  QGuiApplication::clipboard()->setText("p" + separators[0] + "q" + separators[1]);
  box.edit.paste();
  QInputMethodEvent composed;
  composed.setCommitString("c" + separators[0] + "d");
  QCoreApplication::sendEvent(&box.edit, &composed);

  EXPECT_EQ(box.Text(), "http://h/first.zip\nhttp://h/second.zip\nt\nt\nt\nt\np\nq\nc\nd");
  EXPECT_EQ(box.list.Count(), 10);
  EXPECT_EQ(box.list.Head(), "http://h/first.zip");
  for (QTextBlock b = box.edit.document()->firstBlock(); b.isValid(); b = b.next())
    EXPECT_FALSE(b.text().contains(separators[0])) << b.text().toStdString();
}

}  // namespace
