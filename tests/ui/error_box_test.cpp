#include "ui/error_box.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<QMessageBox*> OpenBoxes() {
  std::vector<QMessageBox*> boxes;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QMessageBox*>(w);
    if (box && box->isVisible()) boxes.push_back(box);
  }
  return boxes;
}

void Settle() {
  for (int i = 0; i < 20; ++i) {
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
  }
}

TEST(ErrorBox, TextRuleAddsAStopOnlyAfterCharactersAboveIt) {
  struct Case {
    std::string in, shown;
  } cases[] = {{"File not found", "File not found."},
               {"Range check error.", "Range check error."},
               {"(x)", "(x)"},
               {"", ""},
               {"421 Bye\r\n", "421 Bye\r\n"},
               {"10054:Connection reset by peer", "10054:Connection reset by peer."},
               {"ends in 7", "ends in 7."},
               {"ends in -", "ends in -"}};
  for (const Case& c : cases) EXPECT_EQ(ui::BoxText(c.in), c.shown) << c.in;
}

TEST(ErrorBox, OneBoxAtATimeAndLaterTextsFollowInOrder) {
  std::vector<std::string> sunk;
  ui::ErrorBoxes boxes(
      {.sink = [&](const std::string& text) { sunk.push_back(text); }, .force_boxes = true});
  boxes.Show("first");
  boxes.Show("second");
  boxes.Show("third");
  Settle();
  EXPECT_EQ(sunk, (std::vector<std::string>{"first.", "second.", "third."}));
  for (const char* expected : {"first.", "second.", "third."}) {
    auto open = OpenBoxes();
    ASSERT_EQ(open.size(), 1u) << expected;
    QMessageBox* box = open.front();
    EXPECT_EQ(box->text().toStdString(), expected);
    EXPECT_EQ(box->windowTitle().toStdString(), "Skelmer");
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    EXPECT_EQ(box->buttons().size(), 1);
    box->button(QMessageBox::Ok)->click();
    Settle();
  }
  EXPECT_TRUE(OpenBoxes().empty());
}

TEST(ErrorBox, WithoutADisplayTextsGoToStandardErrorAndNoBoxOpens) {
  std::vector<std::string> sunk;
  ui::ErrorBoxes boxes({.sink = [&](const std::string& text) { sunk.push_back(text); }});
  testing::internal::CaptureStderr();
  boxes.Show("Connection Failed");
  boxes.Show("Range check error");
  Settle();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Skelmer: Connection Failed.\nSkelmer: Range check error.\n");
  EXPECT_EQ(sunk, (std::vector<std::string>{"Connection Failed.", "Range check error."}));
  EXPECT_TRUE(OpenBoxes().empty());
}

TEST(ErrorBox, TheStandardErrorFilterChangesOnlyWhatGoesToStandardError) {
  std::vector<std::string> sunk;
  ui::ErrorBoxes boxes({.sink = [&](const std::string& text) { sunk.push_back(text); }});
  boxes.SetStandardErrorFilter([](const std::string& text) { return "[" + text + "]"; });
  testing::internal::CaptureStderr();
  boxes.Show("Cannot create file a?sig=1");
  boxes.SetStandardErrorFilter(nullptr);
  boxes.Show("Connection Failed");
  Settle();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Skelmer: [Cannot create file a?sig=1.]\nSkelmer: Connection Failed.\n");
  EXPECT_EQ(sunk, (std::vector<std::string>{"Cannot create file a?sig=1.", "Connection Failed."}));
}

TEST(ErrorBox, DestroyingTheBoxesClosesTheOpenOneAndDropsTheWaiting) {
  auto boxes =
      std::make_unique<ui::ErrorBoxes>(ui::ErrorBoxOptions{.sink = {}, .force_boxes = true});
  boxes->Show("open");
  boxes->Show("waiting");
  Settle();
  ASSERT_EQ(OpenBoxes().size(), 1u);
  boxes.reset();
  Settle();
  EXPECT_TRUE(OpenBoxes().empty());
}

// A box belongs to the window in front when it opens, and never opens behind a window that is
// not shown yet.
TEST(ErrorBox, OwnedByTheOpenModalDialogElseByTheMainWindowOnceShown) {
  QWidget main_window;
  main_window.setGeometry(200, 155, 698, 464);
  ui::ErrorBoxes boxes({.sink = {}, .force_boxes = true});
  boxes.SetMainWindow(&main_window);

  boxes.Show("during start-up");
  Settle();
  EXPECT_EQ(boxes.OpenBox(), nullptr);
  main_window.show();
  Settle();
  QMessageBox* box = boxes.OpenBox();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->parentWidget(), &main_window);
  EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
  EXPECT_EQ(QApplication::activeModalWidget(), box);
  box->button(QMessageBox::Ok)->click();
  Settle();

  QDialog dialog(&main_window);
  dialog.setWindowModality(Qt::ApplicationModal);
  dialog.show();
  boxes.Show("while the dialog is open");
  Settle();
  box = boxes.OpenBox();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->parentWidget(), &dialog);
  EXPECT_EQ(QApplication::activeModalWidget(), box);
  // A box over a box belongs to the window below them both.
  QMessageBox* no_disk = box;
  boxes.Show("the next one");
  box->button(QMessageBox::Ok)->click();
  Settle();
  ASSERT_NE(boxes.OpenBox(), nullptr);
  EXPECT_NE(boxes.OpenBox(), no_disk);
  EXPECT_EQ(boxes.OpenBox()->parentWidget(), &dialog);
  boxes.OpenBox()->button(QMessageBox::Ok)->click();
  dialog.hide();
  boxes.Show("after the dialog");
  Settle();
  ASSERT_NE(boxes.OpenBox(), nullptr);
  EXPECT_EQ(boxes.OpenBox()->parentWidget(), &main_window);
}

// Keys meant for a list must not answer a box the operator has not seen yet.
TEST(ErrorBox, ABoxRaisedWhileTheOperatorTypesIgnoresTheAnswerKeysForASecond) {
  struct Case {
    const char* name;
    int typed_ms_before;  // -1: no key at all
    int answered_after_ms;
    Qt::Key key;
    bool closed;
  };
  const Case cases[] = {
      {"typing: Enter held back", 200, 500, Qt::Key_Return, false},
      {"typing: Space held back", 200, 500, Qt::Key_Space, false},
      {"typing: Escape held back", 200, 900, Qt::Key_Escape, false},
      {"typing: Enter after the second", 200, 1100, Qt::Key_Return, true},
      {"a pause before the box", 1500, 0, Qt::Key_Return, true},
      {"no key before it", -1, 0, Qt::Key_Escape, true},
  };
  for (const Case& c : cases) {
    auto now = std::chrono::steady_clock::now();
    ui::ErrorBoxes boxes({.sink = {}, .force_boxes = true, .now = [&] { return now; }});
    QWidget window;
    window.show();
    QLineEdit* list = new QLineEdit(&window);
    list->setFocus();
    if (c.typed_ms_before >= 0) {
      QTest::keyClick(list, Qt::Key_A);
      now += std::chrono::milliseconds(c.typed_ms_before);
    }
    boxes.Show("Connection Failed");
    Settle();
    QMessageBox* box = boxes.OpenBox();
    ASSERT_NE(box, nullptr) << c.name;
    EXPECT_TRUE(box->isVisible()) << c.name;  // shown at once
    EXPECT_EQ(QApplication::activeModalWidget(), box) << c.name;
    now += std::chrono::milliseconds(c.answered_after_ms);
    QWidget* focus = box->focusWidget() ? box->focusWidget() : box;
    QTest::keyClick(focus, c.key);
    Settle();
    EXPECT_EQ(boxes.OpenBox() == nullptr, c.closed) << c.name;
    if (boxes.OpenBox()) boxes.OpenBox()->button(QMessageBox::Ok)->click();
    Settle();
  }
}

}  // namespace
