// The operator's keys and clicks on the main window while the program fetches: what they type is
// never taken half-written, the running URL is recorded once and never fetched twice, and no
// undo brings back what the program recorded.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMessageBox>
#include <QStringList>
#include <QTest>
#include <QTextCursor>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/main_form.h"
#include "lists/list_edits.h"
#include "queue/append.h"
#include "settings/ini_file.h"
#include "tests/app/form_fixture.h"
#include "tests/fixtures/fake_http_server.h"
#include "tests/fixtures/loopback.h"
#include "ui/error_box.h"
#include "ui/handler_guard.h"

namespace {

namespace fs = std::filesystem;
using app_test::PumpUntil;
using app_test::Text;

class OperatorLineTest : public app_test::FormTest {
 protected:
  void SetUp() override {
    start_dir_ = fs::current_path();
    port_ = fixtures::ClosedLoopbackPort();
    const fs::path path = settings::SettingsFilePath();
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "[Main]\nPort=" << port_ << "\nDownloadTo=" << dir_.Path().string()
                        << "\nPassword=pw\n";
  }
  void TearDown() override {
    fs::current_path(start_dir_);
    fs::remove(settings::SettingsFilePath());
  }
  // A window that downloads into dir_, its timers stopped: the test ticks.
  void Start(app::TMain_Form& form) {
    form.Timer1.stop();
    form.TransferWatch.stop();
    ui::Guard(error_boxes_, [&] { form.FormCreate(); });
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  }
  // Runs `step` `at_ms` from now from a timer, so that it comes in whatever event loop runs then
  // (a transfer's wait too), as the operator's input does; returns the time after it.
  int At(int at_ms, std::function<void()> step) {
    ++pending_;
    // Precise: coarse timers of some seconds may fire out of order.
    QTimer::singleShot(at_ms, Qt::PreciseTimer, this_context_, [this, step] {
      step();
      --pending_;
    });
    return at_ms;
  }
  // Keys typed one after another at `gap_ms`, from `at_ms` on; returns the time after the last.
  int Type(QWidget* window, const QString& text, int at_ms, int gap_ms) {
    for (QChar c : text) {
      At(at_ms, [window, c] { QTest::keyClick(window->windowHandle(), c.toLatin1()); });
      at_ms += gap_ms;
    }
    return at_ms;
  }
  static void TypeNow(QWidget* window, const QString& text) {
    for (QChar c : text) QTest::keyClick(window->windowHandle(), c.toLatin1());
  }
  static void Key(QWidget* window, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    QTest::keyClick(window->windowHandle(), key, modifiers);
  }
  static void Click(QWidget* widget) {
    QWidget* window = widget->window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                      widget->mapTo(window, widget->rect().center()));
  }
  bool StepsDone() {
    return PumpUntil([&] { return pending_ == 0; }, 20000);
  }

  int pending_ = 0;
  QObject context_;
  QObject* this_context_ = &context_;
};

// Ctrl+Home in the current list and a new URL typed at a person's pace while the head runs:
// the running URL is recorded once and its line goes, whether it ends before or after the
// Return, and the typed URL is the next one fetched.
TEST_F(OperatorLineTest, ALineTypedAboveTheRunningOneNeitherKeepsItNorFetchesItTwice) {
  const struct {
    const char* name;
    int gap_ms;  // between keys; the transfer takes about 3 s
  } cases[] = {{"it ends while the operator types", 150}, {"it ends after the Return", 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app::TMain_Form form(error_boxes_);
    Start(form);
    fixtures::FakeHttpServer server(
        {{fixtures::Send("HTTP/1.0 200 OK\r\n\r\n"), fixtures::Drip("0123456789", 300)},
         {fixtures::Send("HTTP/1.0 200 OK\r\n\r\nnew")}});
    const std::string base = "http://127.0.0.1:" + std::to_string(server.Port());
    const std::string running = base + "/R2.bin";
    const std::string typed = base + "/f36.txt";
    queue::AppendTexts(form.CurrentList(), {running});

    At(300, [&] { Click(form.DLURLS_Memo); });
    At(400, [&] { Key(&form, Qt::Key_Home, Qt::ControlModifier); });
    const int end = Type(&form, QString::fromStdString(typed), 500, c.gap_ms);
    At(end, [&] { Key(&form, Qt::Key_Return); });
    At(end + 100, [&] { Click(form.DONEURLS_Memo); });
    form.Timer1Timer();  // the transfer runs inside this tick
    ASSERT_TRUE(StepsDone());
    EXPECT_EQ(Text(form.DONEURLS_Memo), running + "\n");
    EXPECT_EQ(Text(form.DLURLS_Memo), typed + "\n");

    form.Timer1Timer();
    form.Timer1Timer();
    EXPECT_EQ(Text(form.DONEURLS_Memo), running + "\n" + typed + "\n");
    EXPECT_EQ(Text(form.DLURLS_Memo), "");
    EXPECT_EQ(server.Requests().size(), 2u);
    EXPECT_EQ(dir_.Read("f36.txt"), "new");
    EXPECT_TRUE(boxes_.empty()) << boxes_.front();
  }
}

// The running line edited (End, X) and a running line deleted (cancelled): after both are
// recorded, no number of undos and redos brings back what ran, nor starts it again.
TEST_F(OperatorLineTest, UndoNeverBringsBackAFinishedOrACancelledUrl) {
  app::TMain_Form form(error_boxes_);
  Start(form);
  form.HTTPComp.ReadTimeout = std::chrono::seconds(30);  // only when the cancel fails
  fixtures::FakeHttpServer server(
      {{fixtures::Send("HTTP/1.0 200 OK\r\n\r\n"), fixtures::Drip("0123456789", 150)},
       {fixtures::Send("HTTP/1.0 200 OK\r\n\r\nx")},
       {fixtures::Send("HTTP/1.0 200 OK\r\n\r\npartial"), fixtures::StaySilent()}});
  const std::string base = "http://127.0.0.1:" + std::to_string(server.Port());
  const std::string running = base + "/R.bin";
  const std::string cancelled = base + "/C.bin";
  queue::AppendTexts(form.CurrentList(), {running});

  At(300, [&] { Click(form.DLURLS_Memo); });
  At(400, [&] { Key(&form, Qt::Key_Home, Qt::ControlModifier); });
  At(500, [&] { Key(&form, Qt::Key_End); });
  At(600, [&] { QTest::keyClick(form.windowHandle(), 'X'); });
  At(700, [&] { Click(form.DONEURLS_Memo); });
  form.Timer1Timer();
  ASSERT_TRUE(StepsDone());
  EXPECT_EQ(Text(form.DLURLS_Memo), running + "X\n");  // the operator's own entry now
  // Not ended with Enter: taken once the operator has left it for 30 s.
  lists::ListEdits::Of(form.DLURLS_Memo)->now = [] {
    return std::chrono::steady_clock::now() + std::chrono::seconds(31);
  };
  form.Timer1Timer();
  EXPECT_EQ(Text(form.DONEURLS_Memo), running + "\n" + running + "X\n");

  queue::AppendTexts(form.CurrentList(), {cancelled});
  At(300, [&] { Click(form.DLURLS_Memo); });
  At(400, [&] { Key(&form, Qt::Key_A, Qt::ControlModifier); });
  At(500, [&] { Key(&form, Qt::Key_Delete); });
  At(600, [&] { form.TransferWatchTimer(); });
  At(700, [&] { form.TransferWatchTimer(); });
  form.Timer1Timer();
  ASSERT_TRUE(StepsDone());
  EXPECT_EQ(Text(form.ERRORURLS_Memo), cancelled + " Cancelled\n");

  Click(form.DLURLS_Memo);
  for (Qt::Key key : {Qt::Key_Z, Qt::Key_Y}) {
    for (int i = 0; i < 8; ++i) {
      Key(&form, key, Qt::ControlModifier);
      const std::string text = Text(form.DLURLS_Memo);
      for (const std::string& url : {running, cancelled})
        EXPECT_EQ(text.find(url), std::string::npos) << text;
    }
  }
  form.Timer1Timer();
  form.Timer1Timer();
  EXPECT_EQ(server.Requests().size(), 3u);
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
}

// A fragment typed at the head and left for another list, and left again under an error box:
// taken only 30 s after the operator's last key and after the box's close; a line ended with
// Enter at the next tick.
TEST_F(OperatorLineTest, AHalfTypedHeadLineWaitsWhateverHasTheFocusAndWhileABoxIsOpen) {
  auto now = std::chrono::steady_clock::now();
  ui::ErrorBoxes boxes({.sink = {}, .force_boxes = true, .now = [&] { return now; }});
  app::TMain_Form form(boxes);
  boxes.SetMainWindow(&form);
  Start(form);
  lists::ListEdits::Of(form.DLURLS_Memo)->now = [&] { return now; };
  using std::chrono::seconds;

  Click(form.DLURLS_Memo);
  TypeNow(&form, QStringLiteral("http://12"));
  Click(form.DONEURLS_Memo);
  now += seconds(29);
  form.Timer1Timer();
  EXPECT_EQ(Text(form.DLURLS_Memo), "http://12");

  boxes.Show("The operator reads this");
  ASSERT_TRUE(PumpUntil([&] { return boxes.OpenBox() != nullptr; }));
  now += seconds(35);
  form.Timer1Timer();
  EXPECT_EQ(Text(form.DLURLS_Memo), "http://12");
  boxes.OpenBox()->button(QMessageBox::Ok)->click();
  ASSERT_TRUE(PumpUntil([&] { return boxes.OpenBox() == nullptr; }));
  now += seconds(29);
  form.Timer1Timer();
  EXPECT_EQ(Text(form.DLURLS_Memo), "http://12");
  EXPECT_EQ(Text(form.ERRORURLS_Memo), "");

  now += seconds(2);
  form.Timer1Timer();
  EXPECT_EQ(Text(form.DLURLS_Memo), "");
  EXPECT_EQ(Text(form.ERRORURLS_Memo), "http://12 No file found in URL\n");

  // Ended with Enter, it goes at the next tick.
  Click(form.DLURLS_Memo);
  TypeNow(&form, QStringLiteral("http://13"));
  Key(&form, Qt::Key_Return);
  form.Timer1Timer();
  EXPECT_EQ(Text(form.ERRORURLS_Memo),
            "http://12 No file found in URL\nhttp://13 No file found in URL\n");
  boxes.SetMainWindow(nullptr);
}

// "Queue again" in the errors and the done list's menus, which open without a nested loop:
// the selected lines' URLs without their reasons go to the end of the queue, and the record
// tells it. Enter on a focused button clicks it.
TEST_F(OperatorLineTest, QueueAgainFromTheMenusAndEnterOnAFocusedButton) {
  // Before the form: its destructor still writes to the record.
  std::vector<std::string> record;
  app::TMain_Form form(error_boxes_);
  Start(form);
  form.Record().SetSink([&](const std::string& line) { record.push_back(line); });
  form.ErrorsList().AppendLines({"http://h/a.iso Cancelled",
                                 "http://u:pw@h/b.iso 10054:Connection reset by peer",
                                 "http://h/c.iso Invalid Type"});
  form.DoneList().AppendLines({"http://h/d.iso"});
  queue::AppendTexts(form.CurrentList(), {"http://h/waiting.iso"});

  auto queue_again = [&](QPlainTextEdit* list, QPoint at) {
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(list->viewport(), &event);  // returns with the menu open
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    QAction* again = menu->findChild<QAction*>(QStringLiteral("queue-again"));
    ASSERT_NE(again, nullptr);
    again->trigger();
    menu->close();
  };
  // The first two errors lines selected, the menu opened on the first.
  QTextCursor cursor(form.ERRORURLS_Memo->document());
  cursor.movePosition(QTextCursor::Down, QTextCursor::KeepAnchor);
  cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  form.ERRORURLS_Memo->setTextCursor(cursor);
  queue_again(form.ERRORURLS_Memo, QPoint(5, 5));
  // Nothing selected: the line clicked on.
  queue_again(form.DONEURLS_Memo, QPoint(5, 5));
  EXPECT_EQ(Text(form.DLURLS_Memo),
            "http://h/waiting.iso\nhttp://h/a.iso\nhttp://u:pw@h/b.iso\nhttp://h/d.iso\n");
  EXPECT_EQ(record, (std::vector<std::string>{"queued again http://h/a.iso by the operator",
                                              "queued again http://u:***@h/b.iso by the operator",
                                              "queued again http://h/d.iso by the operator"}));
  // Queued again, they are the program's lines: taken at the next tick, never undone.
  Click(form.DLURLS_Memo);
  Key(&form, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(form.CurrentList().Count(), 4);
  EXPECT_FALSE(form.CurrentList().HeadInEdit());

  form.Close_But->setFocus();
  Key(&form, Qt::Key_Return);
  EXPECT_TRUE(form.QuitRequested());
}

}  // namespace
