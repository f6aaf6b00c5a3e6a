#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QTextBlock>
#include <string>
#include <vector>

#include "app/memo_text_list.h"
#include "tests/app/list_box_fixture.h"

namespace {

using app_test::Box;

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

}  // namespace
