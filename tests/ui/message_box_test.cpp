#include "ui/message_box.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <string>

#include "ui/error_box.h"
#include "ui/handler_guard.h"

namespace {

// The text a box shows, without the zero-width spaces that only give it places to wrap.
std::string Shown(const QMessageBox& box) {
  return box.text().remove(QChar(0x200B)).toStdString();
}

// Hostile texts as a server or a file name brings them, through the guard into a real box.
TEST(MessageBox, ShowsOutsideTextPlainCappedAndNoWiderThanTheScreen) {
  const std::string name300(300, 'n');
  const std::string mb_line(1 << 20, 'A');
  std::string separators;
  for (int i = 0; i < 400; ++i) separators += "\xE2\x80\xA8";
  std::string twenty = " ";
  for (int i = 1; i < 20; ++i) twenty += "\n";
  struct Case {
    const char* name;
    std::string error;
    std::string shown;
  } cases[] = {
      {"markup and a link", "421 <h1>Session expired</h1><a href=\"http://evil/\">click</a>",
       "421 <h1>Session expired</h1><a href=\"http://evil/\">click</a>."},
      {"markup in a conversion error", "'<h1>BIG' is not a valid integer value",
       "'<h1>BIG' is not a valid integer value."},
      {"a 300-byte file name", "Cannot create file " + name300,
       "Cannot create file " + name300 + "."},
      {"a 1 MB line", mb_line, std::string(ui::kBoxTextLimit - 3, 'A') + "..."},
      {"a 1 MB line of bytes that start no character", std::string(1 << 20, '\x80'),
       std::string(ui::kBoxTextLimit - 3, '\x80') + "..."},
      {"a right-to-left override in a name", "Cannot create file holiday-photo\xE2\x80\xAEgnp.exe",
       "Cannot create file holiday-photo\\xE2\\x80\\xAEgnp.exe."},
      {"isolates, a soft hyphen and a C1 control",
       "a\xE2\x81\xA6"
       "b\xC2\xAD\xC2\x85",
       "a\\xE2\\x81\\xA6b\\xC2\\xAD\\xC2\\x85."},
      {"400 line separators", "421 " + separators, "421" + twenty + "\n... (381 more lines)"},
      {"line ends of every kind",
       "1\r\n2\r3\n4\xE2\x80\xA9"
       "5",
       "1\n2\n3\n4\n5."},
  };
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  const int screen_width = screen.width();
  for (const Case& c : cases) {
    std::string sunk;
    ui::ErrorBoxes boxes(
        {.sink = [&](const std::string& text) { sunk = text; }, .force_boxes = true});
    ui::Guard(boxes, [&] { throw std::runtime_error(c.error); });
    QMessageBox* box = boxes.OpenBox();
    ASSERT_NE(box, nullptr) << c.name;
    EXPECT_EQ(sunk, c.shown) << c.name;
    EXPECT_EQ(box->textFormat(), Qt::PlainText) << c.name;
    auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << c.name;
    EXPECT_FALSE(label->textInteractionFlags() & Qt::LinksAccessibleByMouse) << c.name;
    if (c.shown[0] != '\x80') {
      EXPECT_EQ(Shown(*box), c.shown) << c.name;
    } else {
      EXPECT_EQ(box->text().remove(QChar(0x200B)).size(), int(ui::kBoxTextLimit)) << c.name;
    }
    EXPECT_LE(box->frameGeometry().width(), screen_width) << c.name;
    EXPECT_LE(box->width(), 800) << c.name;  // wrapped, not one line as wide as the screen
    EXPECT_TRUE(screen.contains(box->frameGeometry())) << c.name;
  }
}

TEST(MessageBox, IsModalForTheWholeApplicationAndOwnedByItsWindow) {
  QWidget owner;
  owner.setGeometry(100, 100, 600, 400);
  owner.show();
  QMessageBox* box =
      ui::MakeMessageBox(&owner, QMessageBox::NoIcon, "No disk or disk not ready in Drive /x");
  EXPECT_EQ(box->windowTitle().toStdString(), "Skelmer");
  EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
  EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
  EXPECT_EQ(box->parentWidget(), &owner);
  EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
  EXPECT_TRUE(box->testAttribute(Qt::WA_DeleteOnClose));
  box->show();
  EXPECT_EQ(QApplication::activeModalWidget(), box);
  EXPECT_LE((box->frameGeometry().center() - owner.frameGeometry().center()).manhattanLength(), 2);
}

}  // namespace
