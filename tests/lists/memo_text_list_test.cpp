#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lists/list_box.h"
#include "lists/list_edits.h"
#include "lists/memo_text_list.h"
#include "tests/lists/list_box_fixture.h"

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

TEST(MemoTextList, TheOperatorsEditsAreUndoneAcrossTheProgramsAndTheProgramsNever) {
  const QString five = "u1\nu2\nu3\nu4\nu5\n";
  struct Case {
    const char* name;
    std::function<void(Box&)> steps;
    std::string text;
  };
  const Case cases[] = {
      {"a slip undone after an arrival",
       [](Box& b) {
         b.Key(Qt::Key_A, Qt::ControlModifier);
         b.Key(Qt::Key_Delete);
         b.list.AppendLines({"arrived"});
         b.Key(Qt::Key_Z, Qt::ControlModifier);
       },
       "u1\nu2\nu3\nu4\nu5\narrived\n"},
      {"and redone",
       [](Box& b) {
         b.Key(Qt::Key_A, Qt::ControlModifier);
         b.Key(Qt::Key_Delete);
         b.list.AppendLines({"arrived"});
         b.Key(Qt::Key_Z, Qt::ControlModifier);
         b.list.AppendLines({"late"});
         b.Key(Qt::Key_Y, Qt::ControlModifier);
       },
       "arrived\nlate\n"},
      {"typing is one step; a completion stays",
       [](Box& b) {
         b.PlaceCaret(15, 15);
         b.Keys("typed");
         b.list.DeleteHead();
         b.Key(Qt::Key_Z, Qt::ControlModifier);
       },
       "u2\nu3\nu4\nu5\n"},
      {"a line deleted before its completion stays deleted",
       [](Box& b) {
         b.PlaceCaret(0, 3);
         b.Key(Qt::Key_Delete);  // "u1\n" goes
         b.list.HoldHead();      // u2 starts ...
         b.list.DeleteHeld("u2");
         b.Key(Qt::Key_Z, Qt::ControlModifier);
       },
       "u1\nu3\nu4\nu5\n"},
      {"an append alone: nothing to undo",
       [](Box& b) {
         b.list.AppendLines({"x"});
         b.Key(Qt::Key_Z, Qt::ControlModifier);
         b.Key(Qt::Key_Z, Qt::ControlModifier);
       },
       "u1\nu2\nu3\nu4\nu5\nx\n"},
  };
  for (const Case& c : cases) {
    Box box;
    box.list.AppendLines({"u1", "u2", "u3", "u4", "u5"});
    ASSERT_EQ(box.edit.toPlainText(), five);
    c.steps(box);
    EXPECT_EQ(box.Text(), c.text) << c.name;
    EXPECT_FALSE(box.edit.document()->isUndoAvailable()) << c.name;
  }
}

// Sequences of the operator's edits around a running line, its record (a completion or a
// cancel) and arrivals; then any number of undos and redos: the recorded line never comes back,
// no arrival goes, and the operator's own edits are undone.
TEST(MemoTextList, NoUndoOrRedoBringsBackARecordedLineOrTakesAnArrival) {
  struct Case {
    const char* name;
    std::function<void(Box&)> steps;  // on "run\nu2\n" with "run" held
    std::string recorded_left;        // the text right after the record
    std::string undone;               // after eight undos
  };
  const auto record = [](Box& b) { b.list.DeleteHeld("run"); };
  const Case cases[] = {
      {"untouched", record, "u2\narrived\n", "u2\narrived\n"},
      {"edited at its end (End, X): the changed line stays, its undo takes it",
       [&](Box& b) {
         b.PlaceCaret(3, 3);
         b.Keys("X");
         record(b);
       },
       "runX\nu2\narrived\n", "u2\narrived\n"},
      {"typed in front, recorded before the Return",
       [&](Box& b) {
         b.PlaceCaret(0, 0);
         b.Keys("new");
         record(b);
         b.Key(Qt::Key_Return);
       },
       "new\nu2\narrived\n", "u2\narrived\n"},
      {"typed in front and split off by Return, then recorded",
       [&](Box& b) {
         b.PlaceCaret(0, 0);
         b.Keys("new");
         b.Key(Qt::Key_Return);
         record(b);
       },
       "new\nu2\narrived\n", "u2\narrived\n"},
      {"deleted by the operator, then cancelled",
       [&](Box& b) {
         b.PlaceCaret(0, 4);
         b.Key(Qt::Key_Delete);
         record(b);
       },
       "u2\narrived\n", "u2\narrived\n"},
      {"deleted, undone, then recorded",
       [&](Box& b) {
         b.PlaceCaret(0, 4);
         b.Key(Qt::Key_Delete);
         b.Key(Qt::Key_Z, Qt::ControlModifier);
         record(b);
       },
       "u2\narrived\n", "u2\narrived\n"},
      {"another line deleted, the undo keeps it",
       [&](Box& b) {
         b.PlaceCaret(4, 7);
         b.Key(Qt::Key_Delete);
         record(b);
       },
       "arrived\n", "u2\narrived\n"},
  };
  for (const Case& c : cases) {
    Box box("run\nu2\n");
    box.edit.show();
    box.list.HoldHead();
    box.list.AppendLines({"arrived"});
    c.steps(box);
    EXPECT_EQ(box.Text(), c.recorded_left) << c.name;
    auto check = [&](const char* after) {
      const QStringList lines = box.edit.toPlainText().split(QLatin1Char('\n'));
      EXPECT_TRUE(lines.contains(QStringLiteral("arrived"))) << c.name << after << box.Text();
      for (const QString& line : lines)
        EXPECT_FALSE(line.endsWith(QStringLiteral("run"))) << c.name << after << box.Text();
    };
    for (int i = 0; i < 8; ++i) {
      box.Key(Qt::Key_Z, Qt::ControlModifier);
      check(" (undo)");
    }
    EXPECT_EQ(box.Text(), c.undone) << c.name;
    box.list.AppendLines({"late"});
    for (int i = 0; i < 8; ++i) {
      box.Key(Qt::Key_Y, Qt::ControlModifier);
      check(" (redo)");
    }
    EXPECT_TRUE(box.Text().ends_with("late\n")) << c.name << box.Text();
  }
}

TEST(MemoTextList, AnAppendAtTheCursorLeavesTheOperatorALineOfTheirOwn) {
  struct Case {
    const char* before;
    int caret;
    const char* typed;  // after the append
    const char* text;
  };
  const Case cases[] = {
      {"", 0, "W", "x\nW"},
      {"a\n", 2, "W", "a\nx\nW"},
      {"a", 1, "W", "aW\nx\n"},
      {"a\nb\n", 1, "W", "aW\nb\nx\n"},
  };
  for (const Case& c : cases) {
    Box box(c.before);
    box.PlaceCaret(c.caret, c.caret);
    box.list.AppendLines({"x"});
    box.Keys(c.typed);
    EXPECT_EQ(box.Text(), c.text) << c.before;
  }
  // A sender's line arriving in the middle of the operator's typing.
  Box box;
  box.Keys("gopher://op/t");
  box.list.AppendLines({"gopher://sender/URL-FROM-SENDER"});
  box.Keys("yp");
  box.Key(Qt::Key_Return);
  box.list.AppendLines({"gopher://sender/2"});
  box.Keys("next");
  EXPECT_EQ(box.Text(),
            "gopher://op/typ\ngopher://sender/URL-FROM-SENDER\ngopher://sender/2\nnext");
  // Moved away and back, Enter opens a line there as ever.
  Box moved;
  moved.edit.show();
  moved.Keys("a");
  moved.list.AppendLines({"x"});
  moved.Key(Qt::Key_Home);
  moved.Key(Qt::Key_End);
  moved.Key(Qt::Key_Return);
  moved.Keys("b");
  EXPECT_EQ(moved.Text(), "a\nb\nx\n");
}

// The tick's rule, as a scheduler would run it every 2 s: take the head unless it is in edit.
TEST(MemoTextList, ALineTypedAtAPersonsPaceIsTakenWhole) {
  enum class Focus { kNone, kList, kOther };
  struct Case {
    const char* name;
    Focus focus;
    bool enter;       // typed after the URL
    int box_for;      // s a box stays open from the last key, 0 for none
    int taken_after;  // s after the last key (or the box's close), within a tick
  };
  const Case cases[] = {
      {"unfocused, no line end", Focus::kNone, false, 0, 30},
      {"focus in another list, no line end", Focus::kOther, false, 0, 30},
      {"focused, cursor still in it", Focus::kList, false, 0, 30},
      {"focused, with a line end", Focus::kList, true, 0, 0},
      {"a box open for 35 s: 30 s from its close", Focus::kOther, false, 35, 30},
      {"a box open, with a line end: at its close", Focus::kList, true, 35, 0},
  };
  for (const Case& c : cases) {
    Box box;
    QWidget window;
    box.edit.setParent(&window);
    QPlainTextEdit other(&window);
    window.show();
    if (c.focus == Focus::kList) box.edit.setFocus();
    std::optional<std::chrono::steady_clock::time_point> quiet_since =
        std::chrono::steady_clock::time_point{};
    box.list.SetBoxesQuietSince([&] { return quiet_since; });
    const QString url = "http://127.0.0.1:8080/len/human.bin?size=100";
    std::vector<std::string> taken;
    int since_tick = 0;
    auto tick = [&] {
      if (box.list.Count() > 0 && !box.list.HeadInEdit()) {
        taken.push_back(box.list.Head());
        box.list.DeleteHead();
      }
    };
    auto wait = [&](int ms) {
      for (; ms > 0; ms -= 150) {
        box.Wait(std::chrono::milliseconds(150));
        if ((since_tick += 150) >= 2000) {
          since_tick -= 2000;
          tick();
        }
      }
    };
    for (QChar key : url) {
      box.Keys(key);
      if (c.focus == Focus::kOther) other.setFocus();
      wait(150);
    }
    if (c.enter) box.Key(Qt::Key_Return);
    if (c.box_for > 0) {
      quiet_since = std::nullopt;
      wait(c.box_for * 1000);
      quiet_since = box.now;
    }
    EXPECT_EQ(taken, std::vector<std::string>{}) << c.name;
    if (c.taken_after > 0) {
      box.Wait(std::chrono::milliseconds(c.taken_after * 1000 - 300));
      tick();
      EXPECT_EQ(taken, std::vector<std::string>{}) << c.name;
    }
    box.Wait(std::chrono::milliseconds(300));
    tick();
    EXPECT_EQ(taken, std::vector<std::string>{url.toStdString()}) << c.name;
    box.edit.setParent(nullptr);
  }
  // Lines the operator did not touch are taken at once, also behind one being typed.
  Box box;
  box.list.AppendLines({"http://h/sent"});
  EXPECT_FALSE(box.list.HeadInEdit());
  box.PlaceCaret(0, 0);
  box.Keys("x");
  EXPECT_TRUE(box.list.HeadInEdit());
  // An append into the empty line the operator left is the program's line.
  box.Key(Qt::Key_A, Qt::ControlModifier);
  box.Key(Qt::Key_Delete);
  box.list.AppendLines({"http://h/after"});
  EXPECT_FALSE(box.list.HeadInEdit());
  // A whole line deleted above it changes no other line.
  Box sent;
  sent.list.AppendLines({"http://h/one", "http://h/two"});
  sent.PlaceCaret(0, 13);
  sent.Key(Qt::Key_Delete);
  EXPECT_EQ(sent.Text(), "http://h/two\n");
  EXPECT_FALSE(sent.list.HeadInEdit());
  // Undone, the line is back whole with its line end, as a pasted line: complete.
  sent.Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(sent.Text(), "http://h/one\nhttp://h/two\n");
  EXPECT_FALSE(sent.list.HeadInEdit());
  sent.list.DeleteHead();
  EXPECT_FALSE(sent.list.HeadInEdit());
}

TEST(MemoTextList, TheHeldLineIsFollowedWhereverTheOperatorsEditsMoveIt) {
  struct Case {
    const char* name;
    std::function<void(Box&)> edit;  // on "u\nx\nu\n" with the first line held
    bool present;
    std::string left;  // after DeleteHeld("u")
  };
  const auto line_down = [](Box& b) {
    b.PlaceCaret(0, 0);
    b.Key(Qt::Key_Down, Qt::ShiftModifier);
  };
  const auto delete_first_line = [&](Box& b) {
    line_down(b);
    b.Key(Qt::Key_Delete);
  };
  const Case cases[] = {
      {"untouched", [](Box&) {}, true, "x\nu\n"},
      {"a line typed above",
       [](Box& b) {
         b.PlaceCaret(0, 0);
         b.Keys("new");
         b.Key(Qt::Key_Return);
       },
       true, "new\nx\nu\n"},
      {"deleted with its line end: the other u stays", delete_first_line, false, "x\nu\n"},
      {"its text deleted",
       [](Box& b) {
         b.PlaceCaret(0, 1);
         b.Key(Qt::Key_Delete);
       },
       false, "\nx\nu\n"},
      {"deleted, then undone",
       [&](Box& b) {
         delete_first_line(b);
         b.Key(Qt::Key_Z, Qt::ControlModifier);
       },
       true, "x\nu\n"},
      {"changed: stays as an entry of its own",
       [](Box& b) {
         b.PlaceCaret(1, 1);
         b.Keys("2");
       },
       true, "u2\nx\nu\n"},
      {"cut and pasted below x",
       [&](Box& b) {
         line_down(b);
         b.Key(Qt::Key_X, Qt::ControlModifier);
         b.PlaceCaret(2, 2);
         b.Key(Qt::Key_V, Qt::ControlModifier);
       },
       true, "x\nu\n"},
  };
  for (const Case& c : cases) {
    Box box("u\nx\nu\n");
    box.edit.show();
    box.list.HoldHead();
    c.edit(box);
    EXPECT_EQ(box.list.HeldPresent(), c.present) << c.name;
    box.list.DeleteHeld("u");
    EXPECT_EQ(box.Text(), c.left) << c.name;
    EXPECT_FALSE(box.list.HeldPresent()) << c.name;
  }
}

// As tail -f: a view at the bottom follows the appends, focused or not; one scrolled up stays.
TEST(MemoTextList, AFollowingListStaysAtTheBottomUnlessScrolledUp) {
  QWidget window;
  QPlainTextEdit* other = new QPlainTextEdit(&window);
  lists::ListBox* edit = new lists::ListBox(&window);
  edit->setGeometry(0, 0, 300, 60);  // a few lines
  lists::MemoTextList list(edit, /*follow_appends=*/true);
  window.show();
  QScrollBar* bar = edit->verticalScrollBar();
  for (const bool focused : {false, true}) {
    SCOPED_TRACE(focused ? "focused" : "not focused");
    if (focused) {
      edit->setFocus();
      QTest::mouseClick(edit->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    } else {
      other->setFocus();
    }
    for (int i = 0; i < 30; ++i) list.AppendLines({"line " + std::to_string(i)});
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());

    bar->setValue(bar->maximum() - 3);  // the operator reads further up
    const int scrolled = bar->value();
    list.AppendLines({"while the operator reads"});
    EXPECT_EQ(bar->value(), scrolled);
    bar->setValue(bar->maximum());  // and back at the bottom
    list.AppendLines({"later"});
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_GT(bar->maximum(), scrolled);
  }
}

}  // namespace
