#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <string>
#include <vector>

#include "app/handler_guard.h"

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

struct ForcedBoxes {
  ForcedBoxes() { app::ForceErrorBoxes(true); }
  ~ForcedBoxes() {
    for (QMessageBox* box : OpenBoxes()) box->close();
    Settle();
    app::ForceErrorBoxes(false);
  }
};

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
  for (const Case& c : cases) EXPECT_EQ(app::BoxText(c.in), c.shown) << c.in;
}

TEST(ErrorBox, OneBoxAtATimeAndLaterTextsFollowInOrder) {
  ForcedBoxes forced;
  app::ShowErrorBox("first");
  app::ShowErrorBox("second");
  app::ShowErrorBox("third");
  Settle();
  for (const char* expected : {"first.", "second.", "third."}) {
    auto boxes = OpenBoxes();
    ASSERT_EQ(boxes.size(), 1u) << expected;
    QMessageBox* box = boxes.front();
    EXPECT_EQ(box->text().toStdString(), expected);
    EXPECT_EQ(box->windowTitle().toStdString(), "Skelmer");
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    EXPECT_EQ(box->buttons().size(), 1);
    box->button(QMessageBox::Ok)->click();
    Settle();
  }
  EXPECT_TRUE(OpenBoxes().empty());
}

TEST(ErrorBox, GuardShowsTheErrorAndSkipsTheRestOfTheBody) {
  std::vector<std::string> shown;
  app::SetErrorBoxSink([&](const std::string& text) { shown.push_back(text); });
  bool rest_ran = false;
  app::Guard([&] {
    throw std::runtime_error("Connection Failed");
    rest_ran = true;
  });
  app::SetErrorBoxSink({});
  EXPECT_FALSE(rest_ran);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "Connection Failed.");
}

}  // namespace
