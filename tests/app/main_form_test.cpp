#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/default_folder.h"
#include "app/main_form.h"
#include "net/socket.h"
#include "settings/ini_file.h"
#include "tests/fixtures/fake_http_server.h"
#include "tests/fixtures/loopback.h"
#include "tests/fixtures/temp_dir.h"
#include "ui/error_box.h"
#include "ui/handler_guard.h"

namespace {

namespace fs = std::filesystem;

// errno of a connect to the port on loopback; 0 when it connected.
int ConnectError(uint16_t port) {
  net::Socket s;
  const auto result = s.Connect(fixtures::LoopbackIp(), port, std::chrono::seconds(5));
  return result == net::Socket::ConnectResult::kConnected ? 0 : s.ConnectErrno();
}

// Runs the event loop until `done` or the limit.
bool PumpUntil(const std::function<bool()>& done, int limit_ms = 5000) {
  QElapsedTimer waited;
  waited.start();
  while (!done() && waited.elapsed() < limit_ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

std::string Text(const QPlainTextEdit* box) {
  return box->toPlainText().toStdString();
}

class MainFormTest : public ::testing::Test {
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

  fs::path start_dir_;
  fixtures::TempDir dir_;
  uint16_t port_ = 0;
  std::vector<std::string> boxes_;
  ui::ErrorBoxes error_boxes_{
      {.sink = [this](const std::string& text) { boxes_.push_back(text); }}};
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
      {form.Label2, {8, 144, 61, 13}, "Done Queue"},
      {form.DONEURLS_Memo, {8, 160, 673, 145}, ""},
      {form.Label3, {8, 304, 30, 13}, "Errors:"},
      {form.ERRORURLS_Memo, {8, 320, 673, 97}, ""},
      {form.Config_But, {8, 424, 75, 25}, "Configure"},
      {form.Close_But, {600, 424, 75, 25}, "Shutdown"},
      {form.Progress_Label, {90, 428, 500, 17}, ""},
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
    if (qobject_cast<QLabel*>(c.widget) && c.widget != form.Progress_Label) {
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
  app::TMain_Form form(error_boxes_);
  form.Timer1.stop();
  ui::Guard(error_boxes_, [&] { form.FormCreate(); });
  form.StartUpDone();
  EXPECT_EQ(boxes_, std::vector<std::string>{"File not found."});
  EXPECT_EQ(fs::current_path(), start_dir_);
  EXPECT_EQ(form.NMServ_NMMSGServ.Port, port_);
  EXPECT_EQ(form.ServerPassword, "pw");
  EXPECT_EQ(form.NMServ_NMMSGServ.BoundPort(), 0);
  EXPECT_EQ(ConnectError(port_), ECONNREFUSED);
}

TEST_F(MainFormTest, PortOutOfRangeAndTheDefaultFolder) {
  WriteSettings("Port=65536\n");  // no DownloadTo: the program's own folder
  app::TMain_Form form(error_boxes_);
  form.Timer1.stop();
  ui::Guard(error_boxes_, [&] { form.FormCreate(); });
  EXPECT_EQ(boxes_, std::vector<std::string>{"Range check error."});
  EXPECT_EQ(fs::current_path().string(), app::DefaultDownloadFolder(app::ProgramFileName()));
  EXPECT_EQ(form.NMServ_NMMSGServ.BoundPort(), 0);
}

TEST_F(MainFormTest, UnreadablePasswordFailsClosed) {
  WriteUsualSettings("Password=enc1:bm90IGEgc2VhbGVkIHZhbHVl\n");
  app::TMain_Form form(error_boxes_);
  form.Timer1.stop();
  ui::Guard(error_boxes_, [&] { form.FormCreate(); });
  EXPECT_TRUE(boxes_.empty());
  form.StartUpDone();
  EXPECT_EQ(boxes_, std::vector<std::string>{
                        "The stored server password cannot be read; set it again and restart."});
  EXPECT_EQ(form.ServerPassword, "");
  EXPECT_EQ(fs::current_path(), dir_.Path());
  EXPECT_EQ(form.NMServ_NMMSGServ.BoundPort(), 0);
  EXPECT_EQ(ConnectError(port_), ECONNREFUSED);
}

TEST_F(MainFormTest, OtherSchemesLeaveForTheErrorsListOnePerTick) {
  app::TMain_Form form(error_boxes_);
  form.Timer1.stop();
  form.DLURLS_Memo->setPlainText("gopher://x/y\nHTTP://x/z\n\n");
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
  form.DLURLS_Memo->setPlainText(QString::fromStdString(url));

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
    if (!form.Progress_Label->text().isEmpty())
      progress = form.Progress_Label->text().toStdString();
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
  EXPECT_EQ(progress.rfind("Ends when this transfer has finished", 0), 0u) << progress;
  EXPECT_NE(progress.find(" - slow.bin: "), std::string::npos) << progress;
  EXPECT_TRUE(form.Progress_Label->text().isEmpty());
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
  form.DLURLS_Memo->setPlainText(QString::fromStdString(url + "\n" + next));

  std::string notice;
  bool quit_after_first = true;
  QTimer::singleShot(300, &form, [&] {
    form.Close_But->click();
    notice = form.Progress_Label->text().toStdString();
    quit_after_first = form.QuitRequested();
    QTimer::singleShot(300, &form, [&] { form.close(); });  // the close box, this time
  });
  QElapsedTimer took;
  took.start();
  form.Timer1Timer();  // the whole transfer runs inside this tick

  EXPECT_LT(took.elapsed(), 15000);
  EXPECT_FALSE(quit_after_first);
  EXPECT_EQ(notice.rfind("Ends when this transfer has finished", 0), 0u) << notice;
  EXPECT_NE(notice.find("stalled.bin: 7 B"), std::string::npos) << notice;
  EXPECT_TRUE(form.QuitRequested());
  EXPECT_EQ(dir_.Read("stalled.bin"), "partial");
  EXPECT_EQ(Text(form.ERRORURLS_Memo), url + " 10053:Software caused connection abort\n");
  EXPECT_EQ(boxes_, std::vector<std::string>{"10053:Software caused connection abort."});
  // No further transfer starts while the program ends.
  form.Timer1Timer();
  EXPECT_EQ(Text(form.DLURLS_Memo), next);
  EXPECT_EQ(server.Requests().size(), 1u);
}

}  // namespace
