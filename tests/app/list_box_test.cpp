#include <gtest/gtest.h>
#include <signal.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <string>
#include <vector>

#include "app/list_box.h"
#include "app/memo_text_list.h"
#include "app/progress_bar.h"
#include "app/progress_text.h"
#include "app/shutdown.h"

namespace {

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

TEST(MemoTextList, CountAndHeadFollowTheEmptyLastLineRule) {
  struct Case {
    const char* text;
    int count;
    const char* head;
  } cases[] = {
      {"", 0, ""},        {"a", 1, "a"},    {"a\n", 1, "a"},
      {"\n", 1, ""},      {"\n\n", 2, ""},  {"a\n\nb", 3, "a"},
      {"a\nb\n", 2, "a"}, {"\nb\n", 2, ""}, {"h\xc3\xa9\n", 1, "h\xc3\xa9"},
  };
  for (const Case& c : cases) {
    Box box(c.text);
    EXPECT_EQ(box.list.Count(), c.count) << c.text;
    EXPECT_EQ(box.list.Head(), c.head) << c.text;
  }
}

TEST(MemoTextList, AppendAndDeleteHeadEditTheText) {
  struct Case {
    const char* before;
    std::vector<std::string> lines;
    const char* appended;
    const char* head_deleted;
  } cases[] = {
      {"", {"x"}, "x\n", ""},
      {"", {""}, "\n", ""},
      {"a", {"x", "y"}, "a\nx\ny\n", "x\ny\n"},
      {"a\n", {"x"}, "a\nx\n", "x\n"},
      {"\n", {"x"}, "\nx\n", "x\n"},
      {"a\n\n", {"x"}, "a\n\nx\n", "\nx\n"},
  };
  for (const Case& c : cases) {
    Box box(c.before);
    box.list.AppendLines(c.lines);
    EXPECT_EQ(box.Text(), c.appended) << c.before;
    box.list.DeleteHead();
    EXPECT_EQ(box.Text(), c.head_deleted) << c.before;
  }
  Box single("only");
  single.list.DeleteHead();
  EXPECT_EQ(single.Text(), "");
  single.list.DeleteHead();
  EXPECT_EQ(single.Text(), "");
}

TEST(MemoTextList, OperatorTypingKeepsItsPlaceWhileTheProgramEdits) {
  Box box("l1\nl2\nl3\nfour\nl5\n");
  box.PlaceCaret(11, 11);  // after "fo"
  for (int round = 0; round < 2; ++round) {
    box.Type('X');
    box.list.AppendLines({"new"});
    box.list.DeleteHead();
    box.Type('Y');
  }
  EXPECT_EQ(box.Text(), "l3\nfoXYXYur\nl5\nnew\nnew\n");
  const QTextCursor caret = box.edit.textCursor();
  EXPECT_EQ(caret.block().text().toStdString(), "foXYXYur");
  EXPECT_EQ(caret.positionInBlock(), 6);
}

TEST(MemoTextList, CaretAtTheEndStaysBeforeAppendedEntries) {
  Box box("a\n");
  box.PlaceCaret(2, 2);
  box.Type('Z');  // the operator starts a line of their own
  box.list.AppendLines({"x"});
  box.Type('W');
  EXPECT_EQ(box.Text(), "a\nZW\nx\n");
  EXPECT_EQ(box.list.Count(), 3);
}

TEST(MemoTextList, SelectionSurvivesProgramEdits) {
  Box box("head\nsel ected\ntail");
  box.PlaceCaret(5, 8);  // "sel"
  box.list.AppendLines({"x"});
  box.list.DeleteHead();
  EXPECT_EQ(box.edit.textCursor().selectedText().toStdString(), "sel");
  box.PlaceCaret(box.Text().size(), 0);  // everything, caret at the start
  const QString all = box.edit.textCursor().selectedText();
  box.list.AppendLines({"y"});
  EXPECT_EQ(box.edit.textCursor().selectedText(), all);
  EXPECT_EQ(box.edit.textCursor().anchor(), all.size());
  EXPECT_EQ(box.edit.textCursor().position(), 0);
}

TEST(MemoTextList, UndoNeitherRemovesAnAppendNorRestoresADeletedHead) {
  Box box("a\n");
  box.PlaceCaret(2, 2);
  box.Type('b');
  box.list.AppendLines({"http://h/x"});
  box.edit.undo();
  EXPECT_EQ(box.Text(), "a\nb\nhttp://h/x\n");
  box.list.DeleteHead();
  box.edit.undo();
  EXPECT_EQ(box.Text(), "b\nhttp://h/x\n");
  EXPECT_FALSE(box.edit.document()->isUndoAvailable());
  box.Type('c');  // the operator's own edits stay undoable
  box.edit.undo();
  EXPECT_EQ(box.Text(), "b\nhttp://h/x\n");
}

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

TEST(ProgressText, ShowsSizeAndRateAndTheTotalWhenKnown) {
  struct Case {
    uint64_t received, total;
    double seconds;
    const char* text;
  } cases[] = {
      {0, 0, 0, "f.bin: 0 B"},
      {1023, 0, 1, "f.bin: 1023 B at 1023 B/s"},
      {1536, 0, 2, "f.bin: 1.5 KiB at 768 B/s"},
      {12897485, 0, 0.03, "f.bin: 12.3 MiB at 410 MiB/s"},
      {uint64_t{3} << 30, 0, 1.5, "f.bin: 3.0 GiB at 2.0 GiB/s"},
      {4299162, 52428800, 2.2, "f.bin: 4.1 of 50.0 MiB at 1.9 MiB/s"},
      {0, 52428800, 0, "f.bin: 0.0 of 50.0 MiB"},
      {512, 1000, 1, "f.bin: 512 of 1000 B at 512 B/s"},
      {uint64_t{200} << 20, uint64_t{700} << 20, 0, "f.bin: 200 of 700 MiB"},
      {uint64_t{5} << 20, uint64_t{4} << 30, 0, "f.bin: 0.0 of 4.0 GiB"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(app::ProgressText("f.bin", c.received, c.total, c.seconds), c.text) << c.received;
}

TEST(ProgressBar, ShareOrBusyAndTheFiguresAlwaysShow) {
  QWidget window;
  app::ProgressBar bar(&window);
  bar.setGeometry(90, 428, 500, 17);
  window.show();
  EXPECT_TRUE(bar.isHidden());
  EXPECT_EQ(bar.text(), "");

  bar.ShowTransfer("big.iso", 4299162, 52428800, 2.2);
  EXPECT_FALSE(bar.isHidden());
  EXPECT_EQ(bar.text().toStdString(), "big.iso: 4.1 of 50.0 MiB at 1.9 MiB/s");
  EXPECT_EQ(bar.value() * 1000 / bar.maximum(), 82);
  bar.ShowTransfer("big.iso", 52428800, 52428800, 4);
  EXPECT_EQ(bar.value(), bar.maximum());

  const std::string long_name = "a" + std::string(298, 'n') + "z.bin";  // 300 bytes
  bar.ShowTransfer(long_name, 1536, 0, 2);
  EXPECT_EQ(bar.maximum(), 0);  // busy: the size is unknown
  const std::string text = bar.text().toStdString();
  EXPECT_EQ(text.substr(0, 2), "an");
  const std::string ellipsis = "\xE2\x80\xA6";
  const std::string figures = "z.bin: 1.5 KiB at 768 B/s";
  EXPECT_NE(text.find(ellipsis), std::string::npos) << text;
  EXPECT_EQ(text.substr(text.size() - figures.size()), figures) << text;
  EXPECT_LE(bar.fontMetrics().horizontalAdvance(bar.text()), bar.width());

  bar.ShowEndingAfterTransfer();
  const std::string ending = bar.text().toStdString();
  const std::string noted = "1.5 KiB at 768 B/s; then the program ends";
  EXPECT_NE(ending.find(ellipsis), std::string::npos) << ending;
  EXPECT_EQ(ending.substr(ending.size() - std::min(ending.size(), noted.size())), noted);
  EXPECT_LE(bar.fontMetrics().horizontalAdvance(bar.text()), bar.width());

  bar.Clear();
  EXPECT_TRUE(bar.isHidden());
  EXPECT_EQ(bar.text(), "");
  bar.ShowEndingAfterTransfer();  // before the transfer's first figures
  EXPECT_EQ(bar.text().toStdString(), "The program ends when this transfer has finished");
  EXPECT_FALSE(bar.isHidden());
}

TEST(ShutdownSignals, TurnEachSignalIntoOneCallAlsoWhenCaughtEarlier) {
  app::CatchShutdownSignals();
  // Caught before anything hands it on: kept, not fatal.
  ASSERT_EQ(raise(SIGTERM), 0);
  int calls = 0;
  app::ShutdownSignals handler([&] { ++calls; });
  auto pump_until = [&](int want) {
    QElapsedTimer waited;
    waited.start();
    while (calls < want && waited.elapsed() < 3000) QCoreApplication::processEvents();
    return calls;
  };
  EXPECT_EQ(pump_until(1), 1);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    const int before = calls;
    ASSERT_EQ(raise(sig), 0);
    EXPECT_EQ(pump_until(before + 1), before + 1) << sig;
  }
  // Two requests in a row stay two: the second one forces the end.
  const int before = calls;
  ASSERT_EQ(raise(SIGTERM), 0);
  ASSERT_EQ(raise(SIGTERM), 0);
  EXPECT_EQ(pump_until(before + 2), before + 2);
}

}  // namespace
