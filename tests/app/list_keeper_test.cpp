// The lists kept across runs, through the main window: what goes into the file and when, what
// comes back, and what a forced stop leaves.
#include "app/list_keeper.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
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
#include "tests/app/form_fixture.h"
#include "tests/fixtures/fake_http_server.h"
#include "tests/fixtures/loopback.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/settings/kept_lists_print.h"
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
  }
  void TearDown() override {
    fs::current_path(start_dir_);
    fs::remove(settings::SettingsFilePath());
    const fs::path data = fs::path(settings::KeptListsPath()).parent_path();
    if (!fs::exists(data)) return;
    for (const auto& e : fs::directory_iterator(data))
      if (e.path().filename().string().starts_with("lists.bin")) fs::remove(e.path());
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
    return form;
  }
  static KeptLists FileLists() {
    const settings::KeptListsRead read = settings::ReadKeptLists();
    EXPECT_EQ(read.problem, "");
    return read.lists;
  }
};

TEST_F(ListKeeperTest, WithoutTheKeyNoFileIsMadeAndNothingComesBack) {
  for (const char* extra : {"", "KeepLists=0\n", "KeepLists=yes\n"}) {
    SCOPED_TRACE(extra);
    WriteSettings(extra);
    {
      auto form = Open();
      EXPECT_FALSE(form->Keeper().Keeping());
      form->NMServ_NMMSGServMSG({{"pw", "http://h/a"}});
      PumpUntil([] { return false; }, 700);
    }
    EXPECT_FALSE(fs::exists(settings::KeptListsPath()));
    EXPECT_TRUE(boxes_.empty()) << boxes_.front();
  }
}

TEST_F(ListKeeperTest, EveryChangeIsInTheFileWithinASecondAndComesBackInTheNextRun) {
  WriteSettings("KeepLists=1\n");
  {
    auto form = Open();
    ASSERT_TRUE(form->Keeper().Keeping());
    ASSERT_TRUE(boxes_.empty()) << boxes_.front();
    QElapsedTimer since;
    since.start();
    form->NMServ_NMMSGServMSG({{"pw", "http://h/a\r\nhttp://u:pw@h/b"}, {"wrong", "http://h/x"}});
    ASSERT_TRUE(PumpUntil([] { return fs::exists(settings::KeptListsPath()); }, 2000));
    EXPECT_LT(since.elapsed(), 1000);
    EXPECT_EQ(FileLists(), (KeptLists{{"http://h/a", "http://u:pw@h/b"}, {}, {}}));

    // The operator's typing is a change too, and a steady stream of changes does not hold the
    // write off.
    form->DONEURLS_Memo->setFocus();
    since.restart();
    for (int i = 0; i < 12; ++i) {
      QTest::keyClicks(form->DONEURLS_Memo, "d");
      PumpUntil([] { return false; }, 100);
      if (!FileLists().done.empty()) break;
    }
    EXPECT_LT(since.elapsed(), 1000);
    EXPECT_FALSE(FileLists().done.empty());
    QTest::keyClick(form->DONEURLS_Memo, Qt::Key_Return);
    QTest::keyClicks(form->DONEURLS_Memo, "typed");
    form->ERRORURLS_Memo->setPlainText("http://h/e 404");
  }  // the end writes what the last half second changed
  EXPECT_EQ(FileLists().errors, std::vector<std::string>{"http://h/e 404"});

  auto next = Open();
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
  EXPECT_EQ(Text(next->DLURLS_Memo), "http://h/a\nhttp://u:pw@h/b\n");
  EXPECT_TRUE(Text(next->DONEURLS_Memo).starts_with("d")) << Text(next->DONEURLS_Memo);
  EXPECT_TRUE(Text(next->DONEURLS_Memo).ends_with("\ntyped\n")) << Text(next->DONEURLS_Memo);
  EXPECT_EQ(Text(next->ERRORURLS_Memo), "http://h/e 404\n");
  // What came back is the program's own edit: undo cannot take it away.
  next->DLURLS_Memo->undo();
  EXPECT_EQ(Text(next->DLURLS_Memo), "http://h/a\nhttp://u:pw@h/b\n");
}

TEST_F(ListKeeperTest, ADamagedFileIsMovedAsideAndTheRunStartsEmptyAndListening) {
  WriteSettings("KeepLists=1\n");
  settings::WriteKeptLists({{"http://h/a"}, {}, {}});  // the folder and key as a run leaves them
  std::ofstream(settings::KeptListsPath()) << "SKELMERL\x01 damaged";
  auto form = Open();
  ASSERT_EQ(boxes_.size(), 1u);
  const std::string& text = boxes_.front();
  EXPECT_NE(text.find(settings::KeptListsPath() + " cannot be read"), std::string::npos) << text;
  const size_t moved = text.find("moved to " + settings::KeptListsPath() + ".damaged-");
  ASSERT_NE(moved, std::string::npos) << text;
  const std::string aside = text.substr(moved + 9, text.find(' ', moved + 9) - moved - 9);
  EXPECT_TRUE(fs::exists(aside)) << aside;
  EXPECT_EQ(Text(form->DLURLS_Memo), "");
  EXPECT_EQ(form->NMServ_NMMSGServ.BoundPort(), port_);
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
      during = FileLists();  // kept while it runs, as after a kill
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
    // Left: neither done nor failed, in the window and the file alike; deleted: cancelled.
    const KeptLists left{{url, next}, {}, {"http://h/old 404"}};
    const KeptLists cancelled{{next}, {}, {"http://h/old 404", url + " Cancelled"}};
    EXPECT_EQ(Text(form->DLURLS_Memo), deleted ? next + "\n" : url + "\n" + next + "\n");
    EXPECT_EQ(form->Keeper().Snapshot(), deleted ? cancelled : left);
    // The end of the event loop writes the file, while the window is still there.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    EXPECT_EQ(FileLists(), deleted ? cancelled : left);
  }
}

}  // namespace
