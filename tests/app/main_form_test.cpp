#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/default_folder.h"
#include "app/main_form.h"
#include "config/config_form.h"
#include "core/record_hook.h"
#include "lists/list_edits.h"
#include "net/socket.h"
#include "net/socket_test_access.h"
#include "queue/append.h"
#include "record/record_writer.h"
#include "settings/ini_file.h"
#include "settings/password.h"
#include "tests/app/form_fixture.h"
#include "tests/fixtures/fake_ftp_server.h"
#include "tests/fixtures/fake_http_server.h"
#include "tests/fixtures/layout_check.h"
#include "tests/fixtures/loopback.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/test_pki.h"
#include "tests/fixtures/tls_nginx.h"
#include "ui/error_box.h"
#include "ui/handler_guard.h"

namespace {

namespace fs = std::filesystem;
using app_test::PumpUntil;
using app_test::Text;

// errno of a connect to the port on loopback; 0 when it connected.
int ConnectError(uint16_t port) {
  net::Socket s;
  const auto result = s.Connect(fixtures::LoopbackIp(), port, std::chrono::seconds(5));
  return result == net::Socket::ConnectResult::kConnected ? 0 : net::test_access::ConnectErrno(s);
}

// Entries queued as a sender's message queues them: the program's edit, taken at the next tick.
void Queue(app::TMain_Form& form, const std::string& text) {
  queue::AppendTexts(form.CurrentList(), {text});
}

class MainFormTest : public app_test::FormTest {
 protected:
  void SetUp() override { start_dir_ = fs::current_path(); }
  void TearDown() override {
    fs::current_path(start_dir_);
    fs::remove(settings::SettingsFilePath());
  }
  void WriteSettings(const std::string& main_section) {
    const fs::path path = settings::SettingsFilePath();
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "[Main]\n" << main_section;
  }
  // The settings of a run that downloads into dir_ and listens on a free loopback port.
  void WriteUsualSettings(const std::string& extra = "Password=pw\n") {
    port_ = fixtures::ClosedLoopbackPort();
    WriteSettings("Port=" + std::to_string(port_) + "\nDownloadTo=" + dir_.Path().string() + "\n" +
                  extra);
  }
};

TEST_F(MainFormTest, WindowLayout) {
  app::TMain_Form form(error_boxes_);
  EXPECT_EQ(form.windowTitle().toStdString(), "Skelmer Server     V0.00001 alpha ;) ");
  EXPECT_EQ(form.size(), QSize(698, 464));
  EXPECT_EQ(form.pos(), QPoint(200, 155));
  EXPECT_EQ(form.font().pointSize(), 8);
  struct Control {
    QWidget* widget;
    QRect geometry;
    const char* text;
  } controls[] = {
      {form.Label1, {8, 0, 69, 13}, "Current Queue"},
      {form.DLURLS_Memo, {8, 16, 673, 129}, ""},
      // One pixel below the table's rows, which end on the row of the list above.
      {form.Label2, {8, 145, 61, 13}, "Done Queue"},
      {form.DONEURLS_Memo, {8, 160, 673, 145}, ""},
      {form.Label3, {8, 305, 30, 13}, "Errors:"},
      {form.ERRORURLS_Memo, {8, 320, 673, 97}, ""},
      {form.Config_But, {8, 424, 75, 25}, "Configure"},
      {form.Close_But, {600, 424, 75, 25}, "Shutdown"},
      {form.Progress_Bar, {90, 428, 500, 17}, ""},
  };
  for (const Control& c : controls) {
    QString text;
    if (auto* label = qobject_cast<QLabel*>(c.widget)) text = label->text();
    if (auto* button = qobject_cast<QPushButton*>(c.widget)) {
      text = button->text();
      EXPECT_FALSE(button->autoDefault()) << c.text;
    }
    if (auto* box = qobject_cast<QPlainTextEdit*>(c.widget)) {
      text = box->toPlainText();
      EXPECT_FALSE(box->isReadOnly());
      EXPECT_EQ(box->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
      EXPECT_EQ(box->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    }
    if (auto* bar = qobject_cast<QProgressBar*>(c.widget)) {
      text = bar->text();
      EXPECT_TRUE(bar->isHidden());  // while no transfer runs
    }
    if (qobject_cast<QLabel*>(c.widget)) {
      // Headings grow to their text in fonts wider than the original one, never shrink.
      EXPECT_EQ(c.widget->pos(), c.geometry.topLeft()) << c.text;
      EXPECT_GE(c.widget->width(), std::max(c.geometry.width(), c.widget->sizeHint().width()));
      EXPECT_GE(c.widget->height(), c.geometry.height()) << c.text;
      EXPECT_LE(c.widget->geometry().bottom(), c.geometry.top() + 15) << c.text;
    } else {
      EXPECT_EQ(c.widget->geometry(), c.geometry) << c.text;
    }
    EXPECT_EQ(text.toStdString(), c.text);
  }
  EXPECT_EQ(fixtures::LayoutFaults(form), std::vector<std::string>{});
  form.resize(900, 700);  // controls keep their places
  EXPECT_EQ(form.Close_But->geometry(), QRect(600, 424, 75, 25));
  EXPECT_EQ(form.DLURLS_Memo->geometry(), QRect(8, 16, 673, 129));

  std::vector<QWidget*> order;
  QWidget* w = form.DLURLS_Memo;
  do {
    if (w->focusPolicy() & Qt::TabFocus) order.push_back(w);
    w = w->nextInFocusChain();
  } while (w != form.DLURLS_Memo && order.size() < 10);
  const std::vector<QWidget*> expected = {form.DLURLS_Memo, form.Config_But, form.DONEURLS_Memo,
                                          form.Close_But, form.ERRORURLS_Memo};
  EXPECT_EQ(order, expected);
  EXPECT_TRUE(form.Timer1.isActive());
  EXPECT_EQ(form.Timer1.interval(), 2000);
}

TEST_F(MainFormTest, AcceptsMessagesWithTheServerPasswordOnly) {
  WriteUsualSettings();
  app::TMain_Form form(error_boxes_);
  form.Timer1.stop();
  ui::Guard(error_boxes_, [&] { form.FormCreate(); });
  ASSERT_TRUE(boxes_.empty()) << boxes_.front();
  EXPECT_EQ(fs::current_path(), dir_.Path());
  ASSERT_EQ(form.NMServ_NMMSGServ.BoundPort(), port_);

  std::vector<std::string> replies;
  std::thread sender([&] {
    replies.push_back(fixtures::SendMessage(port_, "pw", "http://h/a"));
    replies.push_back(fixtures::SendMessage(port_, "PW", "http://h/wrong"));
    replies.push_back(fixtures::SendMessage(port_, "", "http://h/empty"));
    replies.push_back(fixtures::SendMessage(port_, "pw", "ftp://h/c\r\nftp://h/d"));
  });
  PumpUntil([&] { return form.CurrentList().Count() >= 3; });
  PumpUntil([] { return false; }, 200);  // time for a late wrong entry
  sender.join();
  EXPECT_EQ(Text(form.DLURLS_Memo), "http://h/a\nftp://h/c\nftp://h/d\n");
  EXPECT_EQ(replies, std::vector<std::string>(4, "OK              "));
}

TEST_F(MainFormTest, MissingDownloadFolderLeavesTheListenerStopped) {
  port_ = fixtures::ClosedLoopbackPort();
  WriteSettings("Port=" + std::to_string(port_) + "\nDownloadTo=" + (dir_ / "missing") +
                "\nPassword=pw\n");
  std::vector<std::string> lines;
  app::TMain_Form form(error_boxes_);
  form.Record().SetSink([&](const std::string& line) { lines.push_back(line); });
  form.Timer1.stop();
  ui::Guard(error_boxes_, [&] { form.FormCreate(); });
  form.StartUpDone();
  EXPECT_EQ(boxes_, std::vector<std::string>{"File not found."});
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "listener stopped: cannot enter the download folder " +
                              (dir_ / "missing") + ": File not found");
  EXPECT_EQ(fs::current_path(), start_dir_);
  EXPECT_EQ(form.NMServ_NMMSGServ.Port, port_);
  EXPECT_EQ(form.ServerPassword, "pw");
  EXPECT_EQ(form.NMServ_NMMSGServ.BoundPort(), 0);
  EXPECT_EQ(ConnectError(port_), ECONNREFUSED);
}

TEST_F(MainFormTest, PortOutOfRangeAndTheDefaultFolder) {
  WriteSettings("Port=65536\n");  // no DownloadTo: the user's download folder, made 0700
  const fs::path downloads = fs::path(getenv("HOME")) / "Downloads";
  fs::remove_all(downloads);
  std::vector<std::string> lines;
  app::TMain_Form form(error_boxes_);
  form.Record().SetSink([&](const std::string& line) { lines.push_back(line); });
  form.Timer1.stop();
  ui::Guard(error_boxes_, [&] { form.FormCreate(); });
  EXPECT_EQ(boxes_, std::vector<std::string>{"Range check error."});
  EXPECT_EQ(lines.back(), "listener stopped: Range check error");
  EXPECT_EQ(app::DefaultDownloadFolder(), downloads.string());
  EXPECT_EQ(fs::current_path(), downloads);
  struct stat st {};
  ASSERT_EQ(stat(downloads.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(form.NMServ_NMMSGServ.BoundPort(), 0);
}

TEST_F(MainFormTest, UnreadablePasswordFailsClosed) {
  const std::string key = settings::SecretKeyPath();
  const std::string sealed = settings::ProtectPassword("pw");
  const struct {
    std::string stored;
    mode_t key_mode;
    std::string box;
  } cases[] = {
      {"enc1:bm90IGEgc2VhbGVkIHZhbHVl", 0600,
       "The stored server password cannot be read; set it again and restart."},
      {sealed, 0666,
       "The password key file " + key + " has mode 0666, so others may read or change it; " +
           "chmod 600 " + key + " mends it."},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(chmod(key.c_str(), c.key_mode), 0);
    WriteUsualSettings("Password=" + c.stored + "\n");
    boxes_.clear();
    app::TMain_Form form(error_boxes_);
    form.Timer1.stop();
    ui::Guard(error_boxes_, [&] { form.FormCreate(); });
    EXPECT_TRUE(boxes_.empty());
    form.StartUpDone();
    EXPECT_EQ(boxes_, std::vector<std::string>{c.box});
    EXPECT_EQ(form.ServerPassword, "");
    EXPECT_EQ(fs::current_path(), dir_.Path());
    EXPECT_EQ(form.NMServ_NMMSGServ.BoundPort(), 0);
    EXPECT_EQ(ConnectError(port_), ECONNREFUSED);
    fs::current_path(start_dir_);
  }
  chmod(key.c_str(), 0600);
}

TEST_F(MainFormTest, OtherSchemesLeaveForTheErrorsListOnePerTick) {
  app::TMain_Form form(error_boxes_);
  form.Timer1.stop();
  Queue(form, "gopher://x/y\nHTTP://x/z\n\n");
  const char* errors[] = {"gopher://x/y Invalid Type\n",
                          "gopher://x/y Invalid Type\nHTTP://x/z Invalid Type\n",
                          "gopher://x/y Invalid Type\nHTTP://x/z Invalid Type\n Invalid Type\n"};
  for (int tick = 0; tick < 3; ++tick) {
    form.Timer1Timer();
    EXPECT_EQ(Text(form.ERRORURLS_Memo), errors[tick]);
    EXPECT_EQ(form.CurrentList().Count(), 2 - tick);
  }
  EXPECT_EQ(Text(form.DLURLS_Memo), "");
  EXPECT_TRUE(boxes_.empty());
}

// The whole path of an https URL: the key, the listener, the dispatch and TLS through the
// program's own waiter, against nginx on loopback.
TEST_F(MainFormTest, HttpsEntryArrivesOnlyWithTheHttpsKey) {
  const fixtures::TlsPeer peer(300003, 1);
  ASSERT_TRUE(peer.Nginx().Up()) << peer.Nginx().ErrorLog();
  const std::string url =
      "https://127.0.0.1:" + std::to_string(peer.Nginx().TlsPort(fixtures::TestPki::kGood)) +
      "/file.bin";
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on ? "Https=1" : "no Https key");
    WriteUsualSettings(on ? "Password=pw\nHttps=1\n" : "Password=pw\n");
    app::TMain_Form form(error_boxes_);
    form.Timer1.stop();
    ui::Guard(error_boxes_, [&] { form.FormCreate(); });
    std::string reply;
    std::thread sender([&] { reply = fixtures::SendMessage(port_, "pw", url); });
    PumpUntil([&] { return form.CurrentList().Count() == 1; });
    sender.join();
    EXPECT_EQ(reply, "OK              ");
    form.Timer1Timer();
    EXPECT_EQ(Text(form.DONEURLS_Memo), on ? url + "\n" : "");
    EXPECT_EQ(Text(form.ERRORURLS_Memo), on ? "" : url + " Invalid Type\n");
    EXPECT_TRUE(dir_.Read("file.bin") == (on ? peer.File() : ""));
    fs::current_path(start_dir_);
  }
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
}

TEST_F(MainFormTest, CloseWhileIdleQuitsAtOnce) {
  app::TMain_Form form(error_boxes_);
  form.Timer1.stop();
  form.show();
  EXPECT_FALSE(form.QuitRequested());
  form.Close_But->click();
  EXPECT_TRUE(form.QuitRequested());
}

// Serves one HTTP/1.0 reply whose body comes in slow pieces.
class SlowHttpServer {
 public:
  static constexpr int kPieces = 8;
  static constexpr size_t kPieceSize = 4096;

  SlowHttpServer()
      : listener_(fixtures::ListenOnLoopback(0, 4, &port_)), thread_([this] { Serve(); }) {}
  ~SlowHttpServer() { thread_.join(); }
  uint16_t Port() const { return port_; }
  const std::string& Request() const { return request_; }

 private:
  void Serve() {
    pollfd p{listener_.Fd(), POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) return;
    const int fd = fixtures::TakeConnection(listener_);
    if (fd < 0) return;
    while (request_.find("\r\n\r\n") == std::string::npos) {
      const std::string piece = fixtures::ReceiveUpTo(fd, 1, 5000);
      if (piece.empty()) break;
      request_ += piece;
    }
    fixtures::SendAll(fd, "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n");
    for (int i = 0; i < kPieces; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(75));
      if (!fixtures::SendAll(fd, std::string(kPieceSize, static_cast<char>('a' + i)))) break;
    }
    ::close(fd);
  }

  uint16_t port_ = 0;
  net::Socket listener_;
  std::string request_;
  std::thread thread_;
};

TEST_F(MainFormTest, CloseDuringATransferWaitsForItsOutcome) {
  WriteUsualSettings();
  app::TMain_Form form(error_boxes_);
  form.Timer1.stop();
  ui::Guard(error_boxes_, [&] { form.FormCreate(); });
  ASSERT_TRUE(boxes_.empty());
  form.show();
  SlowHttpServer server;
  const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/slow.bin";
  Queue(form, url);

  bool asked = false, quit_early = true, hidden = true;
  std::string progress;
  QTimer::singleShot(100, &form, [&] {
    form.Close_But->click();
    asked = true;
    quit_early = form.QuitRequested();
    hidden = !form.isVisible();
  });
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (!form.Progress_Bar->text().isEmpty()) progress = form.Progress_Bar->text().toStdString();
  });
  watch.start(50);
  form.Timer1Timer();  // the whole transfer runs inside this tick
  watch.stop();

  EXPECT_TRUE(asked);
  EXPECT_FALSE(quit_early);
  EXPECT_FALSE(hidden);
  EXPECT_EQ(Text(form.DONEURLS_Memo), url + "\n");
  EXPECT_EQ(Text(form.DLURLS_Memo), "");
  EXPECT_EQ(dir_.Read("slow.bin").size(), SlowHttpServer::kPieces * SlowHttpServer::kPieceSize);
  EXPECT_TRUE(form.QuitRequested());
  // The last display of the transfer, after the click, says what the click will do.
  EXPECT_EQ(progress.rfind("slow.bin: ", 0), 0u) << progress;
  const std::string note = "; then the program ends";
  EXPECT_EQ(progress.substr(progress.size() - std::min(progress.size(), note.size())), note);
  EXPECT_TRUE(form.Progress_Bar->text().isEmpty());
  EXPECT_TRUE(form.Progress_Bar->isHidden());
}

// Clicks and keys go through the platform as the operator's would, so modality applies.
void Click(QWidget* widget) {
  QWidget* window = widget->window();
  QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                    widget->mapTo(window, widget->rect().center()));
  QCoreApplication::processEvents();
}

TEST_F(MainFormTest, ErrorBoxStaysInFrontOfItsWindowAndAnswersAtOnce) {
  ui::ErrorBoxes boxes({.sink = {}, .force_boxes = true});
  app::TMain_Form form(boxes);
  form.Timer1.stop();
  boxes.SetMainWindow(&form);
  config::TConfig_Form dialog(boxes, &form, [] { return std::vector<config::Mount>{{"/", ""}}; });
  form.SetConfigForm(&dialog);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

  boxes.Show("421 <b>Session expired</b>");
  ASSERT_TRUE(PumpUntil([&] { return boxes.OpenBox() != nullptr; }));
  QMessageBox* box = boxes.OpenBox();
  EXPECT_EQ(box->parentWidget(), &form);
  Click(form.DLURLS_Memo);
  Click(form.Config_But);
  Click(form.Close_But);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_FALSE(form.QuitRequested());
  EXPECT_EQ(QApplication::activeModalWidget(), box);
  EXPECT_TRUE(box->isVisible());
  QTest::keyClick(box->windowHandle(), Qt::Key_Escape);
  EXPECT_TRUE(PumpUntil([&] { return boxes.OpenBox() == nullptr; }));

  // With the dialog open, a box belongs to the dialog and still answers Enter and Escape.
  Click(form.Config_But);
  ASSERT_TRUE(dialog.isVisible());
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
    boxes.Show("'' is not a valid integer value");
    ASSERT_TRUE(PumpUntil([&] { return boxes.OpenBox() != nullptr; }));
    box = boxes.OpenBox();
    EXPECT_EQ(box->parentWidget(), &dialog);
    EXPECT_EQ(QApplication::activeModalWidget(), box);
    Click(dialog.Save_But);
    EXPECT_TRUE(dialog.isVisible());
    QTest::keyClick(box->windowHandle(), key);
    EXPECT_TRUE(PumpUntil([&] { return boxes.OpenBox() == nullptr; })) << key;
  }
  EXPECT_TRUE(dialog.isVisible());
  form.SetConfigForm(nullptr);
}

// A reload reaches a hidden Configure dialog, whose next Save would otherwise write the settings
// from before it back; an open one keeps what the operator may be typing until it is shown again.
TEST_F(MainFormTest, AReloadReachesTheConfigureDialogWhenItIsNextShown) {
  WriteUsualSettings();
  app::TMain_Form form(error_boxes_);
  form.Timer1.stop();
  ui::Guard(error_boxes_, [&] { form.FormCreate(); });
  config::TConfig_Form dialog(error_boxes_, &form, [] {
    return std::vector<config::Mount>{{"/", ""}};
  });
  ui::Guard(error_boxes_, [&] { dialog.FormCreate(dir_.Path().string(), dir_.Path().string()); });
  form.SetConfigForm(&dialog);
  const std::string port = std::to_string(port_);
  ASSERT_EQ(dialog.PortNo_Edit->text().toStdString(), port);

  WriteUsualSettings();
  form.ReloadSettings();
  EXPECT_EQ(dialog.PortNo_Edit->text().toStdString(), std::to_string(port_));
  EXPECT_NE(std::to_string(port_), port);

  dialog.ShowDialog();
  dialog.PortNo_Edit->setText("1234");
  WriteUsualSettings();
  form.ReloadSettings();
  EXPECT_EQ(dialog.PortNo_Edit->text().toStdString(), "1234");
  EXPECT_EQ(boxes_, std::vector<std::string>{});
  // Closed without a save and opened again, it shows the reloaded file.
  dialog.reject();
  dialog.ShowDialog();
  EXPECT_EQ(dialog.PortNo_Edit->text().toStdString(), std::to_string(port_));
  dialog.hide();
  form.SetConfigForm(nullptr);
}

// A typed Shift+Enter between two URLs: two entries, each fetched with its own request line.
TEST_F(MainFormTest, TypedShiftEnterMakesTwoEntriesEachFetchedAlone) {
  WriteUsualSettings();
  app::TMain_Form form(error_boxes_);
  form.Timer1.stop();
  ui::Guard(error_boxes_, [&] { form.FormCreate(); });
  fixtures::FakeHttpServer server({{fixtures::Send("HTTP/1.0 200 OK\r\n\r\none")},
                                   {fixtures::Send("HTTP/1.0 200 OK\r\n\r\ntwo")}});
  const std::string base = "http://127.0.0.1:" + std::to_string(server.Port());
  QTest::keyClicks(form.DLURLS_Memo, QString::fromStdString(base + "/first.zip"));
  QTest::keyClick(form.DLURLS_Memo, Qt::Key_Return, Qt::ShiftModifier);
  QTest::keyClicks(form.DLURLS_Memo, QString::fromStdString(base + "/second.zip"));
  // Long after the typing: the tick leaves a line alone while the operator types it.
  lists::ListEdits::Of(form.DLURLS_Memo)->now = [] {
    return lists::ListEdits::Clock::now() + std::chrono::seconds(31);
  };
  form.Timer1Timer();
  form.Timer1Timer();

  const std::vector<std::string> requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].substr(0, requests[0].find("\r\n")), "GET /first.zip HTTP/1.0");
  EXPECT_EQ(requests[1].substr(0, requests[1].find("\r\n")), "GET /second.zip HTTP/1.0");
  EXPECT_EQ(dir_.Read("first.zip"), "one");
  EXPECT_EQ(dir_.Read("second.zip"), "two");
  EXPECT_EQ(Text(form.DONEURLS_Memo), base + "/first.zip\n" + base + "/second.zip\n");
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
}

// Texts from the listener: each line one entry, nothing lost, the bytes read once after the cut.
TEST_F(MainFormTest, ListenerTextsKeepOneEntryPerLine) {
  WriteUsualSettings();
  app::TMain_Form form(error_boxes_);
  form.Timer1.stop();
  ui::Guard(error_boxes_, [&] { form.FormCreate(); });
  ASSERT_EQ(form.NMServ_NMMSGServ.BoundPort(), port_);
  const std::string texts[] = {
      std::string("caf\xC3\xA9.txt\0\xFF", 11),
      "http://h/a\xE2\x80\xA8http://h/b",
      "p\xE2\x80\xA9q\xEF\xB7\x90r\xEF\xB7\x91",
      "ftp://h/c\r\nftp://h/d",
  };
  std::thread sender([&] {
    for (const std::string& text : texts) fixtures::SendMessage(port_, "pw", text);
  });
  PumpUntil([&] { return form.CurrentList().Count() >= 5; });
  sender.join();
  const QString fffd(QChar(0xFFFD));
  const QStringList expected = {QString::fromUtf8("caf\xC3\xA9.txt"),
                                "http://h/a%E2%80%A8http://h/b", "p%E2%80%A9q" + fffd + "r" + fffd,
                                "ftp://h/c", "ftp://h/d"};
  QStringList blocks;
  for (QTextBlock b = form.DLURLS_Memo->document()->firstBlock(); b.isValid(); b = b.next())
    if (b.length() > 1) blocks << b.text();
  EXPECT_EQ(blocks, expected);
  EXPECT_EQ(form.CurrentList().Count(), 5);
}

// A throttled transfer of announced size: the bar fills by share, and its text keeps the figures
// of a long name in view.
TEST_F(MainFormTest, ProgressBarShowsShareAndFiguresOfAThrottledTransfer) {
  WriteUsualSettings();
  app::TMain_Form form(error_boxes_);
  form.Timer1.stop();
  ui::Guard(error_boxes_, [&] { form.FormCreate(); });
  form.show();
  fixtures::FakeFtpScript script;
  script.data = std::string(size_t{2} << 20, 'd');
  script.data_pieces = 8;
  script.piece_pause = std::chrono::milliseconds(150);
  script.replies["RETR"] = "150 Opening BINARY mode data connection (2097152 bytes).\r\n";
  fixtures::FakeFtpServer server(script);
  form.FTPComp.Port = server.Port();
  const std::string name = std::string(200, 'n') + ".bin";
  Queue(form, "ftp://u:p@127.0.0.1/" + name);

  struct Seen {
    int value, maximum;
    std::string text;
    bool fits;
  };
  std::vector<Seen> seen;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    const app::ProgressBar* bar = form.Progress_Bar;
    const std::string text = bar->text().toStdString();
    if (bar->isHidden() || text.empty() || (!seen.empty() && seen.back().text == text)) return;
    seen.push_back({bar->value(), bar->maximum(), text,
                    bar->fontMetrics().horizontalAdvance(bar->text()) <= bar->width()});
  });
  watch.start(20);
  form.Timer1Timer();
  watch.stop();

  EXPECT_EQ(Text(form.DONEURLS_Memo), "ftp://u:p@127.0.0.1/" + name + "\n");
  EXPECT_EQ(dir_.Read(name).size(), script.data.size());
  // Before the first bytes, what the transfer waits for; then the figures.
  const std::regex status(
      "n+\xE2\x80\xA6n+\\.bin: (connecting|waiting for the reply \\([0-9]+ s\\))");
  const std::regex shown(
      "n+\xE2\x80\xA6n+\\.bin: receiving [0-9.]+ of 2\\.0 MiB at [0-9.]+ [KM]iB/s");
  size_t first = 0;
  while (first < seen.size() && std::regex_match(seen[first].text, status)) ++first;
  ASSERT_GE(seen.size(), first + 2);
  for (size_t i = first; i < seen.size(); ++i) {
    const Seen& s = seen[i];
    EXPECT_TRUE(std::regex_match(s.text, shown)) << s.text;
    EXPECT_TRUE(s.fits) << s.text;
    EXPECT_EQ(s.maximum, 1000) << s.text;
  }
  EXPECT_GT(seen[first].value, 0);
  EXPECT_LT(seen.front().value, seen.back().value);
  EXPECT_TRUE(form.Progress_Bar->isHidden());
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
}

// Threads of this process whose name is `name`.
int ThreadsNamed(const std::string& name) {
  int count = 0;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == name) ++count;
  }
  return count;
}

// A body that trickles in tiny pieces, with and without a length: the bar is painted at most
// about four times a second however many reads there are, and its painting wakes no helper
// threads (the raster engine's pool, which the usual styles' striped bars set to work).
TEST_F(MainFormTest, TricklingBodyRepaintsTheBarAtMostFourTimesASecond) {
  for (const bool with_length : {false, true}) {
    SCOPED_TRACE(with_length ? "with a length" : "without a length");
    WriteUsualSettings();
    app::TMain_Form form(error_boxes_);
    form.Timer1.stop();
    ui::Guard(error_boxes_, [&] { form.FormCreate(); });
    form.show();
    const std::string body(400, 'b');
    const std::string head =
        with_length ? "HTTP/1.0 200 OK\r\nContent-Length: 400\r\n\r\n" : "HTTP/1.0 200 OK\r\n\r\n";
    fixtures::FakeHttpServer server({{fixtures::Send(head), fixtures::Drip(body, 3)}});
    Queue(form, "http://127.0.0.1:" + std::to_string(server.Port()) + "/t.bin");

    struct PaintCounter : QObject {
      int paints = 0;
      bool eventFilter(QObject*, QEvent* event) override {
        paints += event->type() == QEvent::Paint;
        return false;
      }
    } counter;
    form.Progress_Bar->installEventFilter(&counter);
    const int helpers_before = ThreadsNamed("Thread (pooled)");
    QElapsedTimer took;
    took.start();
    form.Timer1Timer();
    const double seconds = static_cast<double>(took.elapsed()) / 1000;
    form.Progress_Bar->removeEventFilter(&counter);

    EXPECT_EQ(dir_.Read("t.bin"), body);
    // 400 reads; a bar that followed each would be painted hundreds of times. Beyond the four a
    // second: its showing and hiding, and repaints of the window around it as the lists change.
    EXPECT_GE(seconds, 1.0);
    EXPECT_LE(counter.paints, 4 * seconds + 8) << "in " << seconds << " s";
    EXPECT_EQ(ThreadsNamed("Thread (pooled)"), helpers_before);
  }
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
}

// A server that answers only after 2 s: from the tick on, the bar tells what the transfer waits
// for and for how long, calmly.
TEST_F(MainFormTest, ATransferShowsWhatItWaitsForFromItsFirstTick) {
  WriteUsualSettings();
  app::TMain_Form form(error_boxes_);
  form.Timer1.stop();
  ui::Guard(error_boxes_, [&] { form.FormCreate(); });
  form.show();
  fixtures::FakeHttpServer server(
      {{fixtures::Drip("HTTP/1.0 200 OK\r\n\r\n", 2000, 19), fixtures::Send("late")}});
  Queue(form, "http://127.0.0.1:" + std::to_string(server.Port()) + "/late.txt");
  struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      paints += event->type() == QEvent::Paint;
      return false;
    }
  } counter;
  form.Progress_Bar->installEventFilter(&counter);
  std::vector<std::string> texts;
  for (int ms : {50, 1300}) {
    QTimer::singleShot(ms, Qt::PreciseTimer, &form, [&] {
      texts.push_back(form.Progress_Bar->isHidden() ? "hidden"
                                                    : form.Progress_Bar->text().toStdString());
    });
  }
  QElapsedTimer took;
  took.start();
  form.Timer1Timer();
  const double seconds = static_cast<double>(took.elapsed()) / 1000;
  form.Progress_Bar->removeEventFilter(&counter);

  EXPECT_EQ(dir_.Read("late.txt"), "late");
  EXPECT_EQ(texts, (std::vector<std::string>{"late.txt: waiting for the reply (0 s)",
                                             "late.txt: waiting for the reply (1 s)"}));
  EXPECT_LE(counter.paints, 4 * seconds + 6) << "in " << seconds << " s";
  EXPECT_TRUE(form.Progress_Bar->isHidden());
}

// Texts that servers choose, through the real clients into the box and the errors list: shown
// as plain text, at most 1,000 characters, and one errors line per entry.
TEST_F(MainFormTest, HostileServerTextsShowPlainAndCapped) {
  WriteUsualSettings();
  std::vector<std::string> shown;
  ui::ErrorBoxes boxes(
      {.sink = [&](const std::string& text) { shown.push_back(text); }, .force_boxes = true});
  app::TMain_Form form(boxes);
  form.Timer1.stop();
  ui::Guard(boxes, [&] { form.FormCreate(); });
  boxes.SetMainWindow(&form);
  form.show();
  const std::string markup = "421 <h1>Session expired</h1><a href=\"http://evil/\">x</a>\r\n";
  const std::string line_900k = "421 " + std::string(900000, 'A') + "\r\n";
  const std::string name300(300, 'n');
  struct Case {
    const char* name;
    std::string ftp_greeting;  // an FTP server greets with this, or
    std::string http_reply;    // an HTTP server answers with this
    std::string path;
    std::string box;
  } cases[] = {
      {"markup in a greeting", markup, "", "/f", markup.substr(0, markup.size() - 2) + "\n"},
      {"a greeting of 900 KB", line_900k, "", "/f", "421 " + std::string(993, 'A') + "..."},
      {"markup in a redirect's port", "",
       "HTTP/1.0 302 Found\r\nLocation: http://127.0.0.1:<h1>BIG/x\r\n\r\n", "/f",
       "'<h1>BIG' is not a valid integer value."},
      {"a 300-byte file name", "", "HTTP/1.0 200 OK\r\n\r\nbody", "/" + name300,
       "Cannot create file " + name300 + "."},
  };
  int failed = 0;
  for (const Case& c : cases) {
    fixtures::FakeFtpScript script;
    script.greeting = c.ftp_greeting;
    fixtures::FakeFtpServer ftp(script);
    fixtures::FakeHttpServer http({{fixtures::Send(c.http_reply)}});
    form.FTPComp.Port = ftp.Port();
    const std::string url = c.ftp_greeting.empty()
                                ? "http://127.0.0.1:" + std::to_string(http.Port()) + c.path
                                : "ftp://127.0.0.1" + c.path;
    Queue(form, url);
    shown.clear();
    form.Timer1Timer();
    ASSERT_TRUE(PumpUntil([&] { return boxes.OpenBox() != nullptr; })) << c.name;
    QMessageBox* box = boxes.OpenBox();
    EXPECT_EQ(shown, std::vector<std::string>{c.box}) << c.name;
    EXPECT_EQ(box->text().remove(QChar(0x200B)).toStdString(), c.box) << c.name;
    EXPECT_EQ(box->textFormat(), Qt::PlainText) << c.name;
    EXPECT_EQ(form.ErrorsList().Count(), ++failed) << c.name;
    box->button(QMessageBox::Ok)->click();
    ASSERT_TRUE(PumpUntil([&] { return boxes.OpenBox() == nullptr; })) << c.name;
  }
  boxes.SetMainWindow(nullptr);
}

// The record: one line per event, through the window's handlers, with texts from outside
// escaped and capped and no secret in it.
TEST_F(MainFormTest, RecordHasOneLinePerEventWithoutSecrets) {
  WriteUsualSettings("Password=pw\n");
  std::vector<std::string> lines;
  {
    app::TMain_Form form(error_boxes_);
    form.Record().SetSink([&](const std::string& line) { lines.push_back(line); });
    form.Timer1.stop();
    ui::Guard(error_boxes_, [&] { form.FormCreate(); });
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back(), "listening on 0.0.0.0:" + std::to_string(port_));
    EXPECT_EQ(lines[lines.size() - 2].find("Skelmer "), 0u);

    lines.clear();
    form.NMServ_NMMSGServMSG({{"pw", "http://h/a\r\nhttp://h/b", "192.0.2.7"},
                              {"pw", "ftp://h/c", "192.0.2.7"},
                              {"guess-1", "http://x/", "198.51.100.9"},
                              {"guess-2", "http://y/", "198.51.100.9"},
                              {"pw", "http://z/", "203.0.113.5"}});
    form.NMServ_NMMSGServMSG({{"guess-3", "http://x/", "198.51.100.9"}});
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "queued 3 URLs from 192.0.2.7",
                         "refused a message from 198.51.100.9: not the server password",
                         "queued 1 URL from 203.0.113.5"}));
    for (const std::string& line : lines) EXPECT_EQ(line.find("guess"), std::string::npos);
    EXPECT_EQ(form.CurrentList().Count(), 4);
    form.DLURLS_Memo->clear();

    const uint16_t closed = fixtures::ClosedLoopbackPort();
    fixtures::FakeFtpScript refusing;
    refusing.replies["RETR"] = "425 Can't open data connection.\r\n";
    fixtures::FakeFtpServer ftp(refusing);
    form.FTPComp.Port = ftp.Port();
    const std::string long_url(3000, 'x');
    struct Case {
      std::string http_reply;  // a fresh HTTP server answers this; {} for none
      std::string url;         // "@" stands for 127.0.0.1 and that server's port
      std::string line;        // what the record says; a regular expression for "done"
    } cases[] = {
        {"HTTP/1.0 200 OK\r\n\r\n0123", "http://@/a.iso?sig=S3CRET&x=1",
         "done http://127\\.0\\.0\\.1:[0-9]+/a\\.iso\\?\\.\\.\\. 4 B in [0-9]+\\.[0-9] s"},
        {"HTTP/1.0 404 Not Found\r\n\r\n", "http://@/x",
         "error http://@/x The HTTP Component was unable to download this file. (server: 404 Not "
         "Found)"},
        // A reply without a status line: none shows, nor that of the transfer before.
        {"SSH-2.0-OpenSSH_9.2\r\n", "http://@/z",
         "error http://@/z The HTTP Component was unable to download this file."},
        {"HTTP/1.0 500 \x1b[31mred\\\x07\r\n\r\n", "http://@/y",
         "error http://@/y The HTTP Component was unable to download this file. (server: 500 "
         "\\x1B[31mred\\\\\\x07)"},
        {{},
         "user:pw@host/file\x1b]0;title\x07",
         "error user:***@host/file\\x1B]0;title\\x07 Invalid Type"},
        {{}, "https://u:p@ss@h/x?token=1#f", "error https://u:***@h/x?... Invalid Type"},
        {{}, "gopher://h/#frag\xC2\x85", "error gopher://h/#... Invalid Type"},
        {{},
         "gopher://h/\xC2\x85\xC2\x9B[2J",  // C1 controls: encoded when queued
         "error gopher://h/%C2%85%C2%9B[2J Invalid Type"},
        {{},
         "http://127.0.0.1:" + std::to_string(closed) + "/f",
         "error http://127.0.0.1:" + std::to_string(closed) + "/f Connection Failed"},
        {{},
         "ftp://me:pa55@127.0.0.1/f.bin",
         "error ftp://me:***@127.0.0.1/f.bin The FTP Component was unable to download this file. "
         "(server: 425 Can't open data connection.)"},
        {{}, long_url, "error " + long_url.substr(0, 997) + "... Invalid Type"},
    };
    for (const Case& c : cases) {
      std::optional<fixtures::FakeHttpServer> http;
      std::string url = c.url, line = c.line;
      if (!c.http_reply.empty()) {
        http.emplace(
            std::vector<std::vector<fixtures::HttpAction>>{{fixtures::Send(c.http_reply)}});
        const std::string here = "127.0.0.1:" + std::to_string(http->Port());
        url.replace(url.find('@'), 1, here);
        if (line.find('@') != std::string::npos) line.replace(line.find('@'), 1, here);
      }
      lines.clear();
      Queue(form, url);
      form.Timer1Timer();
      ASSERT_EQ(lines.size(), 1u) << url;
      if (line.starts_with("done"))
        EXPECT_TRUE(std::regex_match(lines[0], std::regex(line))) << lines[0];
      else
        EXPECT_EQ(lines[0], line);
      EXPECT_EQ(lines[0].find("S3CRET"), std::string::npos);
      EXPECT_EQ(lines[0].find("pa55"), std::string::npos);
    }
    lines.clear();
  }
  EXPECT_EQ(lines, std::vector<std::string>{"listener stopped: the program ends"});
}

// Headless, a box's text goes to the journal: the secrets of the URL whose failure it tells
// stay out of it there, while the box text itself is unchanged.
TEST_F(MainFormTest, HeadlessBoxTextsKeepTheFailedUrlsSecretsOutOfStandardError) {
  WriteUsualSettings("Password=pw\n");
  app::TMain_Form form(error_boxes_);
  form.Timer1.stop();
  ui::Guard(error_boxes_, [&] { form.FormCreate(); });
  fixtures::FakeHttpServer http({{fixtures::Send("HTTP/1.0 200 OK\r\n\r\nx")}});
  struct Case {
    std::string url, secret;
  } cases[] = {
      {"http://u:S3CRET@127.0.0.1:1/x", "S3CRET"},  // the port text repeats the password
      // The refused file name repeats the signed query.
      {"http://127.0.0.1:" + std::to_string(http.Port()) + "/a:b?sig=T0KEN", "T0KEN"},
  };
  for (const Case& c : cases) {
    boxes_.clear();
    Queue(form, c.url);
    testing::internal::CaptureStderr();
    form.Timer1Timer();
    PumpUntil([&] { return !boxes_.empty(); });
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(boxes_.size(), 1u) << c.url << "\n" << err;
    EXPECT_NE(boxes_.front().find(c.secret), std::string::npos) << boxes_.front();
    EXPECT_EQ(err.find(c.secret), std::string::npos) << err;
    EXPECT_NE(err.find("Skelmer: "), std::string::npos) << err;
  }
}

TEST_F(MainFormTest, SecondCloseDuringATransferEndsItAtOnce) {
  WriteUsualSettings();
  app::TMain_Form form(error_boxes_);
  form.Timer1.stop();
  ui::Guard(error_boxes_, [&] { form.FormCreate(); });
  ASSERT_TRUE(boxes_.empty());
  form.show();
  form.HTTPComp.ReadTimeout = std::chrono::seconds(30);  // only when the second close fails
  fixtures::FakeHttpServer server(
      {{fixtures::Send("HTTP/1.0 200 OK\r\n\r\npartial"), fixtures::StaySilent()}});
  const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/stalled.bin";
  const std::string next = "http://127.0.0.1:" + std::to_string(server.Port()) + "/next.bin";
  Queue(form, url + "\n" + next);

  std::string notice;
  bool quit_after_first = true;
  QTimer::singleShot(300, &form, [&] {
    form.Close_But->click();
    notice = form.Progress_Bar->text().toStdString();
    quit_after_first = form.QuitRequested();
    QTimer::singleShot(300, &form, [&] { form.close(); });  // the close box, this time
  });
  QElapsedTimer took;
  took.start();
  form.Timer1Timer();  // the whole transfer runs inside this tick

  EXPECT_LT(took.elapsed(), 15000);
  EXPECT_FALSE(quit_after_first);
  EXPECT_NE(notice.find("program ends"), std::string::npos) << notice;
  EXPECT_TRUE(form.QuitRequested());
  EXPECT_EQ(dir_.Read("stalled.bin"), "partial");
  // The operator asked for this end: it is recorded as such, and no box tells of it.
  EXPECT_EQ(Text(form.ERRORURLS_Memo), url + " Cancelled\n");
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
  // No further transfer starts while the program ends.
  form.Timer1Timer();
  EXPECT_EQ(Text(form.DLURLS_Memo), next + "\n");
  EXPECT_EQ(server.Requests().size(), 1u);
}

// The operator deletes the running URL's line: the transfer ends, and only that URL is recorded.
TEST_F(MainFormTest, DeletingTheRunningLineCancelsItsTransferOnly) {
  WriteUsualSettings();
  app::TMain_Form form(error_boxes_);
  form.Timer1.stop();
  form.TransferWatch.stop();
  ui::Guard(error_boxes_, [&] { form.FormCreate(); });
  form.show();
  form.HTTPComp.ReadTimeout = std::chrono::seconds(30);  // only when the cancel fails
  fixtures::FakeHttpServer server(
      {{fixtures::Send("HTTP/1.0 200 OK\r\n\r\npartial"), fixtures::StaySilent()},
       {fixtures::Send("HTTP/1.0 200 OK\r\n\r\ntwo")}});
  const std::string base = "http://127.0.0.1:" + std::to_string(server.Port());
  Queue(form, base + "/slow.bin\n" + base + "/second.txt\n");

  std::string during;
  QTimer::singleShot(300, &form, [&] {
    QPlainTextEdit* list = form.DLURLS_Memo;
    list->setFocus();
    list->moveCursor(QTextCursor::Start);
    QTest::keyClick(list, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(list, Qt::Key_Delete);
    form.TransferWatchTimer();  // finds the line gone: an undo may still follow
    during = Text(form.ERRORURLS_Memo);
    form.TransferWatchTimer();  // still gone
  });
  QElapsedTimer took;
  took.start();
  form.Timer1Timer();  // the transfer runs inside this tick

  EXPECT_LT(took.elapsed(), 15000);
  EXPECT_EQ(during, "");
  EXPECT_EQ(dir_.Read("slow.bin"), "partial");
  EXPECT_EQ(Text(form.ERRORURLS_Memo), base + "/slow.bin Cancelled\n");
  EXPECT_EQ(Text(form.DONEURLS_Memo), "");
  EXPECT_EQ(Text(form.DLURLS_Memo), base + "/second.txt\n");
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
  form.Timer1Timer();  // the next URL follows
  EXPECT_EQ(Text(form.DONEURLS_Memo), base + "/second.txt\n");
  EXPECT_EQ(dir_.Read("second.txt"), "two");
}

}  // namespace

// Standard error itself, as a terminal or the journal gets it from a hostile FTP server and a
// hostile URL: the record's lines and the box texts without a display alike leave escaped, one
// line each, with no password or query value in them.
TEST_F(MainFormTest, HostileFtpRepliesReachStandardErrorAsHarmlessLines) {
  WriteUsualSettings("Password=pw\n");
  fixtures::TempDir out;
  const int saved = ::dup(STDERR_FILENO);
  const int file = ::open((out / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(file, 0);
  ASSERT_EQ(::dup2(file, STDERR_FILENO), STDERR_FILENO);
  ::close(file);
  record::RecordWriter& writer = record::RecordWriter::ForStandardError();
  {
    app::TMain_Form form(error_boxes_);
    form.Timer1.stop();
    ui::Guard(error_boxes_, [&] { form.FormCreate(); });
    fixtures::FakeFtpScript hostile;
    hostile.replies["PASS"] =
        "530 \x1b]0;owned\x07\rSkelmer: done ftp://fake 1 B \xE2\x80\xA8 PW4SECRET\r\n";
    fixtures::FakeFtpServer ftp(hostile);
    form.FTPComp.Port = ftp.Port();
    Queue(form,
          "ftp://me:PW4SECRET@127.0.0.1/\xE2\x80\xAE"
          "fdp.exe?sig=SIGVALUE");
    form.Timer1Timer();
    ASSERT_TRUE(PumpUntil([&] { return form.ErrorsList().Count() == 1; }));
  }
  writer.Flush(std::chrono::seconds(5));
  core::SetRecordWriter(nullptr);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  const std::string err = out.Read("stderr");
  ASSERT_NE(err.find("Skelmer: error ftp://me:***@127.0.0.1/%E2%80%AEfdp.exe?... "),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("530 \\x1B]0;owned\\x07"), std::string::npos) << err;
  for (const std::string bad :
       {"\x1b", "\x07", "\r", "\xE2\x80\xA8", "\xE2\x80\xAE", "PW4SECRET", "SIGVALUE"})
    EXPECT_EQ(err.find(bad), std::string::npos) << bad << " in\n" << err;
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);)
    EXPECT_EQ(line.rfind("Skelmer: ", 0), 0u) << line;
}
