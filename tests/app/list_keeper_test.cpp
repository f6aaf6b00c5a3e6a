// The lists kept across runs, through the main window: what the store holds when a sender
// hears OK and after the operator's edits, what comes back, what a forced stop leaves.
#include "app/list_keeper.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/main_form.h"
#include "settings/ini_file.h"
#include "settings/kept_lists_file.h"
#include "settings/kept_store_open.h"
#include "tests/app/form_fixture.h"
#include "tests/fixtures/fake_http_server.h"
#include "tests/fixtures/loopback.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/settings/kept_lists_print.h"
#include "tests/settings/kept_store_lists.h"
#include "ui/error_box.h"
#include "ui/handler_guard.h"

namespace {

namespace fs = std::filesystem;
using app_test::PumpUntil;
using app_test::Text;
using settings::KeptLists;

class ListKeeperTest : public app_test::FormTest {
 protected:
  void SetUp() override {
    start_dir_ = fs::current_path();
    fs::remove_all(settings::KeptListsPath());
    fs::remove_all(settings::KeptStorePath());
  }
  void TearDown() override {
    fs::current_path(start_dir_);
    fs::remove(settings::SettingsFilePath());
    const fs::path data = fs::path(settings::KeptListsPath()).parent_path();
    if (!fs::exists(data)) return;
    for (const auto& e : fs::directory_iterator(data))
      if (e.path().filename().string().starts_with("lists.")) fs::remove_all(e.path());
  }
  void WriteSettings(const std::string& extra) {
    port_ = fixtures::ClosedLoopbackPort();
    const fs::path path = settings::SettingsFilePath();
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "[Main]\nPort=" << port_ << "\nDownloadTo=" << dir_.Path().string()
                        << "\nPassword=pw\n"
                        << extra;
  }
  // A window after its creation handler, with its timer stopped.
  std::unique_ptr<app::TMain_Form> Open() {
    auto form = std::make_unique<app::TMain_Form>(error_boxes_);
    form->Timer1.stop();
    ui::Guard(error_boxes_, [&] { form->FormCreate(); });
    form->Shown();
    return form;
  }
  // Sends one message to the window's listener, as a sender does; true when it got OK.
  bool Send(const std::string& from, const std::string& text) const {
    return fixtures::SendMessage(port_, from, text) == "OK              ";
  }
};

TEST_F(ListKeeperTest, WithoutTheKeyNoStoreIsMadeAndNothingComesBack) {
  for (const char* extra : {"", "KeepLists=0\n", "KeepLists=yes\n"}) {
    SCOPED_TRACE(extra);
    WriteSettings(extra);
    {
      auto form = Open();
      EXPECT_FALSE(form->Keeper().Keeping());
      ASSERT_TRUE(Send("pw", "http://h/a"));
      PumpUntil([&] { return !Text(form->DLURLS_Memo).empty(); });
    }
    EXPECT_FALSE(fs::exists(settings::KeptStorePath()));
    EXPECT_TRUE(boxes_.empty()) << boxes_.front();
  }
}

TEST_F(ListKeeperTest, AnOkMeansStoredAndEveryEditIsKeptForTheNextRun) {
  WriteSettings("KeepLists=1\n");
  {
    auto form = Open();
    ASSERT_TRUE(form->Keeper().Keeping());
    ASSERT_TRUE(boxes_.empty()) << boxes_.front();
    ASSERT_TRUE(Send("pw", "gopher://h/a\r\nhttp://u:pw@h/b"));
    ASSERT_TRUE(Send("wrong", "http://h/x"));
    // Stored before the window has even seen them.
    EXPECT_EQ(settings::StoreLists(), (KeptLists{{"gopher://h/a", "http://u:pw@h/b"}, {}, {}}));
    ASSERT_TRUE(
        PumpUntil([&] { return Text(form->DLURLS_Memo) == "gopher://h/a\nhttp://u:pw@h/b\n"; }));
    ASSERT_TRUE(Send("pw", "http://h/c"));
    ASSERT_TRUE(PumpUntil([&] { return Text(form->DLURLS_Memo).ends_with("/c\n"); }));

    // The operator's typing in the middle of a list, a new line, a list replaced whole.
    form->DLURLS_Memo->setFocus();
    QTextCursor cursor(form->DLURLS_Memo->document()->findBlockByNumber(1));
    cursor.movePosition(QTextCursor::EndOfBlock);
    form->DLURLS_Memo->setTextCursor(cursor);
    QTest::keyClicks(form->DLURLS_Memo, "2");
    form->DONEURLS_Memo->setFocus();
    QTest::keyClicks(form->DONEURLS_Memo, "d");
    QTest::keyClick(form->DONEURLS_Memo, Qt::Key_Return);
    QTest::keyClicks(form->DONEURLS_Memo, "typed");
    form->ERRORURLS_Memo->setPlainText("http://h/e 404\nhttp://h/f 500");
    ASSERT_TRUE(Send("pw", "http://h/d"));
    ASSERT_TRUE(PumpUntil([&] { return Text(form->DLURLS_Memo).ends_with("/d\n"); }));
    form->Queue().Timer1Timer();  // a scheme of no client: a completion moves it to the errors
    form->Keeper().WriteAndWait();
    const KeptLists kept = settings::StoreLists();
    EXPECT_EQ(kept.current,
              (std::vector<std::string>{"http://u:pw@h/b2", "http://h/c", "http://h/d"}));
    EXPECT_EQ(kept.done, (std::vector<std::string>{"d", "typed"}));
    ASSERT_EQ(kept.errors.size(), 3u);
    EXPECT_EQ(kept.errors[2], "gopher://h/a Invalid Type");
  }
  auto next = Open();
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
  EXPECT_EQ(Text(next->DLURLS_Memo), "http://u:pw@h/b2\nhttp://h/c\nhttp://h/d\n");
  EXPECT_EQ(Text(next->DONEURLS_Memo), "d\ntyped\n");
  EXPECT_EQ(Text(next->ERRORURLS_Memo),
            "http://h/e 404\nhttp://h/f 500\ngopher://h/a Invalid Type\n");
  // What came back is the program's own edit: undo cannot take it away.
  next->DLURLS_Memo->undo();
  EXPECT_EQ(Text(next->DLURLS_Memo), "http://u:pw@h/b2\nhttp://h/c\nhttp://h/d\n");
}

TEST_F(ListKeeperTest, ADamagedStoreIsMovedAsideAndTheRunStartsEmptyAndListening) {
  WriteSettings("KeepLists=1\n");
  const fs::path data = fs::path(settings::KeptStorePath()).parent_path();
  fs::create_directories(data);
  fs::permissions(data, fs::perms::owner_all);
  std::ofstream(settings::KeptStorePath()) << std::string(4096, 'x');
  auto form = Open();
  ASSERT_EQ(boxes_.size(), 1u);
  const std::string& text = boxes_.front();
  EXPECT_NE(text.find(settings::KeptStorePath() + " cannot be read"), std::string::npos) << text;
  const size_t moved = text.find("moved to " + settings::KeptStorePath() + ".damaged-");
  ASSERT_NE(moved, std::string::npos) << text;
  const std::string aside = text.substr(moved + 9, text.find(' ', moved + 9) - moved - 9);
  EXPECT_TRUE(fs::exists(aside)) << aside;
  EXPECT_EQ(Text(form->DLURLS_Memo), "");
  EXPECT_EQ(form->NMServ_NMMSGServ.BoundPort(), port_);
}

TEST_F(ListKeeperTest, WhileAnotherProgramHoldsTheStoreNothingIsAccepted) {
  WriteSettings("KeepLists=1\n");
  settings::KeptListsLock other;
  ASSERT_EQ(other.Lock(), "");
  std::vector<std::string> lines;
  auto form = std::make_unique<app::TMain_Form>(error_boxes_);
  form->Record().SetSink([&](const std::string& line) { lines.push_back(line); });
  form->Timer1.stop();
  ui::Guard(error_boxes_, [&] { form->FormCreate(); });
  form->Shown();
  EXPECT_NE(form->KeepRefusal().find(settings::KeptStoreLockPath()), std::string::npos)
      << form->KeepRefusal();
  EXPECT_EQ(form->NMServ_NMMSGServ.BoundPort(), 0);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "listener stopped: " + form->KeepRefusal());
  EXPECT_FALSE(Send("pw", "http://h/a"));
}

// A store too long to go into the boxes at once: the listener listens while the rest goes in,
// and the order holds (the kept entries, then what arrived meanwhile, with the operator's edit
// made meanwhile where it was made); the queue waits for the whole list.
TEST_F(ListKeeperTest, ALongStoreListensBeforeItIsAllInAndKeepsItsOrder) {
  WriteSettings("KeepLists=1\n");
  const size_t kept = app::ListKeeper::kFillAtOnce + 100000;
  std::vector<std::string> expected;
  {
    settings::KeptListsLock lock;
    ASSERT_EQ(lock.Lock(), "");
    settings::KeptStoreOpened opened =
        settings::OpenKeptStore([](int, std::vector<std::string>&&) {}, [] {});
    ASSERT_TRUE(opened.store) << opened.refusal;
    for (size_t i = 0; i < kept; ++i) expected.push_back("gopher://h/" + std::to_string(i));
    std::string why;
    ASSERT_TRUE(opened.store->Commit({{settings::kKeptDone, 0, 0, {"d1", "d2"}}}, expected, why))
        << why;
  }
  std::vector<std::string> lines;
  auto form = std::make_unique<app::TMain_Form>(error_boxes_);
  form->Record().SetSink([&](const std::string& line) { lines.push_back(line); });
  form->Timer1.stop();
  ui::Guard(error_boxes_, [&] { form->FormCreate(); });
  form->Shown();
  const std::string loaded = "kept lists loaded from " + settings::KeptStorePath() + ": " +
                             std::to_string(kept) + " current, 2 done, 0 errors";
  ASSERT_TRUE(form->Keeper().Filling());
  EXPECT_EQ(form->NMServ_NMMSGServ.BoundPort(), port_);
  EXPECT_EQ(form->CurrentList().Count(), static_cast<int>(app::ListKeeper::kFillAtOnce));
  EXPECT_EQ(std::count(lines.begin(), lines.end(), loaded), 0);
  ASSERT_TRUE(Send("pw", "gopher://h/sent"));
  // Its drain falls due before the rest of the fill: the window must hold it back.
  QCoreApplication::processEvents();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  form->Timer1Timer();  // the queue holds its first entry back
  EXPECT_FALSE(form->Queue().Busy());
  QTextCursor cursor(form->DLURLS_Memo->document()->findBlockByNumber(1));
  cursor.movePosition(QTextCursor::EndOfBlock);
  form->DLURLS_Memo->setTextCursor(cursor);
  QTest::keyClicks(form->DLURLS_Memo, "X");
  expected[1] += "X";
  expected.push_back("gopher://h/sent");
  ASSERT_TRUE(PumpUntil([&] { return !form->Keeper().Filling(); }, 30000));
  ASSERT_TRUE(PumpUntil([&] { return form->CurrentList().Count() == static_cast<int>(kept) + 1; }));
  EXPECT_EQ(std::count(lines.begin(), lines.end(), loaded), 1);
  // Where the box, then the store, first differs from what is expected (none: the end).
  const auto first_difference = [&](const std::vector<std::string>& entries) {
    const auto [got, want] =
        std::mismatch(entries.begin(), entries.end(), expected.begin(), expected.end());
    return (got == entries.end() ? "end" : *got) + " for " +
           (want == expected.end() ? "end" : *want);
  };
  std::vector<std::string> shown;
  for (QTextBlock b = form->DLURLS_Memo->document()->firstBlock(); b.isValid(); b = b.next())
    if (b.length() > 1) shown.push_back(b.text().toStdString());
  EXPECT_EQ(first_difference(shown), "end for end");
  EXPECT_EQ(Text(form->DONEURLS_Memo), "d1\nd2\n");
  form->Keeper().WriteAndWait();
  const KeptLists stored = settings::StoreLists();
  EXPECT_EQ(first_difference(stored.current), "end for end");
  EXPECT_EQ(stored.done, (std::vector<std::string>{"d1", "d2"}));
}

// A forced stop, with the running line as the operator left it (or deleted it: it stays gone).
TEST_F(ListKeeperTest, AForcedStopLeavesItsTransferAtTheHeadUnrecorded) {
  WriteSettings("KeepLists=1\n");
  fixtures::FakeHttpServer server(
      {{fixtures::Send("HTTP/1.0 200 OK\r\n\r\npartial"), fixtures::StaySilent()}});
  const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/stalled.bin";
  const std::string next = "http://127.0.0.1:" + std::to_string(server.Port()) + "/next.bin";
  for (const bool deleted : {false, true}) {
    SCOPED_TRACE(deleted ? "running line deleted" : "running line there");
    auto form = Open();
    form->show();
    form->TransferWatch.stop();
    form->HTTPComp.ReadTimeout = std::chrono::seconds(30);
    form->DLURLS_Memo->clear();
    form->ERRORURLS_Memo->setPlainText("http://h/old 404");
    form->CurrentList().AppendLines({url, next});  // as a sender's message queues them
    KeptLists during;
    QTimer::singleShot(700, form.get(), [&] {
      during = settings::StoreLists();  // kept while it runs, as after a kill
      if (deleted) {
        QPlainTextEdit* list = form->DLURLS_Memo;
        list->setFocus();
        list->moveCursor(QTextCursor::Start);
        QTest::keyClick(list, Qt::Key_Down, Qt::ShiftModifier);
        QTest::keyClick(list, Qt::Key_Delete);
      }
      form->Close_But->click();
      QTimer::singleShot(100, form.get(), [&] { form->Close_But->click(); });
    });
    form->Timer1Timer();
    ASSERT_TRUE(form->QuitRequested());
    EXPECT_EQ(during.current, (std::vector<std::string>{url, next}));
    EXPECT_TRUE(boxes_.empty()) << boxes_.front();
    // Left: neither done nor failed, in the window and the store alike; deleted: cancelled.
    const KeptLists left{{url, next}, {}, {"http://h/old 404"}};
    const KeptLists cancelled{{next}, {}, {"http://h/old 404", url + " Cancelled"}};
    EXPECT_EQ(Text(form->DLURLS_Memo), deleted ? next + "\n" : url + "\n" + next + "\n");
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    form->FinishIntake();
    EXPECT_EQ(settings::StoreLists(), deleted ? cancelled : left);
  }
}

}  // namespace
