#include "config/config_form.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "config/drive_list.h"
#include "config/folder_list.h"
#include "settings/ini_file.h"
#include "settings/main_settings.h"
#include "settings/password.h"
#include "tests/fixtures/layout_check.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/unprivileged.h"
#include "ui/error_box.h"
#include "ui/handler_guard.h"

namespace config {
namespace {

namespace fs = std::filesystem;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ConfigFormTest : public testing::Test {
 protected:
  void SetUp() override {
    start_dir_ = fs::current_path();
    fs::remove(Ini());
  }
  void TearDown() override {
    fs::current_path(start_dir_);
    fs::remove(Ini());
  }

  static const std::string& Ini() { return settings::SettingsFilePath(); }
  static void WriteIni(const std::string& text) {
    fs::create_directories(fs::path(Ini()).parent_path());
    std::ofstream(Ini(), std::ios::binary) << text;
  }
  // Creation as the program does it: the form, then its creation handler through the guard.
  // `start_folder` is where the program started; by default the current directory, as when the
  // main window could not change it. `default_folder` stands for the user's download folder.
  std::unique_ptr<TConfig_Form> Create(const MountSource& mounts = SystemMounts,
                                       std::string start_folder = "",
                                       const std::string& default_folder = "/") {
    if (start_folder.empty()) start_folder = fs::current_path().string();
    auto form = std::make_unique<TConfig_Form>(error_boxes_, nullptr, mounts);
    ui::Guard(error_boxes_, [&] { form->FormCreate(start_folder, default_folder); });
    return form;
  }

  fs::path start_dir_;
  std::vector<std::string> boxes_;
  ui::ErrorBoxes error_boxes_{
      {.sink = [this](const std::string& text) { boxes_.push_back(text); }}};
};

TEST_F(ConfigFormTest, PortFieldTakesOnlyDigitsAndEditingKeys) {
  auto form = Create();
  QApplication::clipboard()->setText(QStringLiteral("99"));
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    QString text;
    const char*
        expected;  // the field's text after the key, from "55443" with the cursor at the end
  } cases[] = {
      {Qt::Key_A, Qt::NoModifier, "a", "55443"},
      {Qt::Key_A, Qt::ShiftModifier, "A", "55443"},
      {Qt::Key_Space, Qt::NoModifier, " ", "55443"},
      {Qt::Key_Minus, Qt::NoModifier, "-", "55443"},
      {Qt::Key_Dollar, Qt::ShiftModifier, "$", "55443"},
      {Qt::Key_V, Qt::ControlModifier, QString(QChar(22)), "55443"},
      {Qt::Key_7, Qt::NoModifier, "7", "554437"},
      {Qt::Key_0, Qt::NoModifier, "0", "554430"},
      {Qt::Key_Backspace, Qt::NoModifier, QString(QChar(8)), "5544"},
      {Qt::Key_Home, Qt::NoModifier, "", "55443"},
  };
  for (const Case& c : cases) {
    form->PortNo_Edit->setText(QStringLiteral("55443"));
    QKeyEvent press(QEvent::KeyPress, c.key, c.mods, c.text);
    QApplication::sendEvent(form->PortNo_Edit, &press);
    EXPECT_EQ(form->PortNo_Edit->text().toStdString(), c.expected) << c.text.toStdString();
  }
  // A key without text passes: Home moved the cursor.
  EXPECT_EQ(form->PortNo_Edit->cursorPosition(), 0);
}

TEST_F(ConfigFormTest, CaptionGeometryFocusOrderAndButtons) {
  auto form = Create();
  form->ShowDialog();
  EXPECT_EQ(form->windowTitle().toStdString(), "Configuration (Changes require a restart!)");
  EXPECT_EQ(form->frameGeometry().topLeft(), QPoint(364, 169));
  EXPECT_EQ(form->size(), QSize(299, 149));
  EXPECT_EQ(form->windowModality(), Qt::ApplicationModal);
  EXPECT_EQ(form->font().pointSize(), 8);

  struct Place {
    QWidget* widget;
    QRect rect;
  } places[] = {
      {form->PortNo_Edit, {80, 16, 49, 21}},       {form->ServPass_Edit, {8, 56, 121, 21}},
      {form->Download_DirBox, {144, 16, 145, 97}}, {form->Download_DriveBox, {144, 120, 145, 19}},
      {form->Cancel_But, {16, 80, 97, 25}},        {form->Save_But, {16, 112, 97, 25}},
  };
  for (const Place& p : places)
    EXPECT_EQ(p.widget->geometry(), p.rect) << p.widget->metaObject()->className();
  // Labels are at least as wide as given, and as wide as their text. "Server Password:" sits at
  // its place; "Server Port:" keeps its row and ends 4 pixels before its field, aligned there.
  for (const Place& p :
       {Place{form->Label1, {16, 16, 56, 13}}, Place{form->Label2, {8, 40, 83, 13}}}) {
    auto* label = static_cast<QLabel*>(p.widget);
    EXPECT_EQ(label->height(), p.rect.height());
    EXPECT_GE(label->width(), std::max(p.rect.width(), label->sizeHint().width()));
  }
  EXPECT_EQ(form->Label2->pos(), QPoint(8, 40));
  EXPECT_EQ(form->Label1->y(), 16);
  EXPECT_LE(form->Label1->x(), 16);
  EXPECT_EQ(form->Label1->x() + form->Label1->width(), form->PortNo_Edit->x() - 4);
  EXPECT_TRUE(form->Label1->alignment() & Qt::AlignRight);
  EXPECT_EQ(fixtures::LayoutFaults(*form), std::vector<std::string>{});

  EXPECT_EQ(form->Label1->text().toStdString(), "Server Port:");
  EXPECT_EQ(form->Label2->text().toStdString(), "Server Password:");
  EXPECT_EQ(form->Cancel_But->text().toStdString(), "Just Close");
  EXPECT_EQ(form->Save_But->text().toStdString(), "Save and Close");
  EXPECT_EQ(form->ServPass_Edit->echoMode(), QLineEdit::Password);
  for (QPushButton* b : {form->Cancel_But, form->Save_But}) {
    EXPECT_FALSE(b->autoDefault());
    EXPECT_FALSE(b->isDefault());
  }

  QWidget* order[] = {form->PortNo_Edit, form->Download_DirBox,   form->Save_But,
                      form->Cancel_But,  form->Download_DriveBox, form->ServPass_Edit};
  for (size_t i = 0; i + 1 < std::size(order); ++i) {
    QWidget* next = order[i]->nextInFocusChain();
    while (next->focusPolicy() == Qt::NoFocus) next = next->nextInFocusChain();
    EXPECT_EQ(next, order[i + 1]) << i;
  }
}

TEST_F(ConfigFormTest, PortThatIsNoNumberStopsTheSaveAfterTheFolder) {
  for (const char* port : {"", "12345678901"}) {
    WriteIni("[Main]\nPort=1234\nPassword=old\n");
    boxes_.clear();
    auto form = Create();
    form->ShowDialog();
    form->PortNo_Edit->setText(QString::fromLatin1(port));
    form->Save_But->click();

    ASSERT_EQ(boxes_.size(), 1u) << port;
    EXPECT_EQ(boxes_[0], "'" + std::string(port) + "' is not a valid integer value.");
    settings::IniFile ini(Ini());
    EXPECT_EQ(ini.ReadString("Main", "DownloadTo", "none"), form->Download_DirBox->Value());
    EXPECT_EQ(ini.ReadString("Main", "Port", ""), "1234");
    EXPECT_EQ(ini.ReadString("Main", "Password", ""), "old");
    EXPECT_TRUE(form->isVisible());
  }
}

TEST_F(ConfigFormTest, SaveWritesPortOutOfRangeAndProtectsThePassword) {
  fixtures::TempDir dir;
  std::string folder = fs::canonical(dir.Path()).string();
  WriteIni("[Main]\nPassword=plain-before\n");
  auto form = Create();
  EXPECT_EQ(form->ServPass_Edit->text().toStdString(), "plain-before");
  form->ShowDialog();
  form->Download_DirBox->SetValue(folder);
  form->PortNo_Edit->setText(QStringLiteral("65536"));
  form->ServPass_Edit->setText(QStringLiteral("s3cret-word"));
  form->Save_But->click();

  EXPECT_TRUE(boxes_.empty()) << boxes_[0];
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(form->result(), QDialog::Accepted);
  std::string text = Slurp(Ini());
  EXPECT_NE(text.find("Port=65536\n"), std::string::npos) << text;
  EXPECT_NE(text.find("DownloadTo=" + folder + "\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("s3cret-word"), std::string::npos) << text;
  EXPECT_EQ(text.find("plain-before"), std::string::npos) << text;
  settings::IniFile ini(Ini());
  EXPECT_EQ(settings::ReadPassword(ini), "s3cret-word");
}

TEST_F(ConfigFormTest, JustCloseWritesNothingAndKeepsTheFields) {
  fixtures::TempDir dir;
  std::string folder = fs::canonical(dir.Path()).string();
  WriteIni("[Main]\nDownloadTo=/\nPort=4000\nPassword=pw\n");
  const std::string before = Slurp(Ini());
  auto form = Create();
  form->ShowDialog();
  form->Download_DirBox->SetValue(folder);
  form->ServPass_Edit->setText(QStringLiteral("changed"));
  form->PortNo_Edit->setText(QStringLiteral("4001"));
  form->Cancel_But->click();
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(form->result(), QDialog::Rejected);

  form->ShowDialog();
  form->reject();  // the close box
  form->ShowDialog();
  EXPECT_EQ(Slurp(Ini()), before);
  EXPECT_EQ(form->Download_DirBox->Value(), folder);
  EXPECT_EQ(form->ServPass_Edit->text().toStdString(), "changed");
  EXPECT_EQ(form->PortNo_Edit->text().toStdString(), "4001");
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(ConfigFormTest, NoSettingsFileShowsTheRootOnTheRootDrive) {
  auto form = Create();
  EXPECT_EQ(form->Download_DirBox->Value(), "/");
  EXPECT_EQ(form->PortNo_Edit->text().toStdString(), "55443");
  EXPECT_TRUE(form->ServPass_Edit->text().isEmpty());
  form->Save_But->click();
  settings::IniFile ini(Ini());
  EXPECT_EQ(ini.ReadString("Main", "DownloadTo", ""), "/");
  EXPECT_EQ(ini.ReadInteger("Main", "Port", 0), 55443);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(ConfigFormTest, NoSettingsFileOnAnotherDriveMovesToTheDownloadFolderWhenShown) {
  fixtures::TempDir dir;
  std::string mount = fs::canonical(dir.Path()).string();
  fs::create_directories(mount + "/downloads");
  fs::current_path(mount + "/downloads");
  auto form = Create([mount] { return std::vector<Mount>{{"/", ""}, {mount, "data"}}; });
  EXPECT_EQ(form->Download_DirBox->Value(), "/");
  EXPECT_EQ(form->Download_DriveBox->Drive(), mount);
  form->ShowDialog();
  EXPECT_EQ(form->Download_DirBox->Value(), mount + "/downloads");
  form->Save_But->click();
  EXPECT_EQ(settings::IniFile(Ini()).ReadString("Main", "DownloadTo", ""), mount + "/downloads");
  EXPECT_TRUE(boxes_.empty());
}

// Without DownloadTo the dialog shows the main window's folder, and a save writes that folder.
TEST_F(ConfigFormTest, WithoutDownloadToTheDefaultFolderIsShownAndSaved) {
  fixtures::TempDir dir;
  const std::string folder = fs::canonical(dir.Path()).string();
  fs::current_path(folder);  // where the main window went
  WriteIni("[Main]\nPort=1234\n");
  auto form = Create(SystemMounts, "", folder);
  EXPECT_EQ(form->Download_DirBox->Value(), folder);
  form->ShowDialog();
  EXPECT_EQ(form->Download_DirBox->Value(), folder);
  form->Save_But->click();
  EXPECT_EQ(settings::IniFile(Ini()).ReadString("Main", "DownloadTo", ""), folder);
  EXPECT_TRUE(boxes_.empty()) << boxes_[0];
}

TEST_F(ConfigFormTest, DownloadFolderThatCannotBeEnteredStillLoadsPortAndPassword) {
  fixtures::TempDir dir;
  std::string start = fs::canonical(dir.Path()).string();
  fs::current_path(start);
  WriteIni("[Main]\nDownloadTo=" + start + "/gone\nPort=1234\nPassword=pw\n");
  auto form = Create();
  EXPECT_EQ(boxes_, std::vector<std::string>{"File not found."});
  EXPECT_EQ(form->PortNo_Edit->text().toStdString(), "1234");
  EXPECT_EQ(form->ServPass_Edit->text().toStdString(), "pw");
  EXPECT_EQ(form->Download_DirBox->Value(), start);
}

// As an account that file modes bind: the folder opens when it can be entered, and the port and
// password are loaded either way.
TEST_F(ConfigFormTest, DownloadFolderModesForAnUnprivilegedUser) {
  fixtures::TempDir dir;
  const std::string top = fs::canonical(dir.Path()).string();
  const std::string folder = top + "/f";
  WriteIni("[Main]\nDownloadTo=" + folder + "\nPort=1234\nPassword=pw\n");
  const fs::path ini = Ini();
  for (const fs::path& p : {fs::path(top), ini, ini.parent_path(), ini.parent_path().parent_path()})
    ASSERT_TRUE(fixtures::GiveToUnprivileged(p.string())) << p;
  const struct {
    mode_t mode;
    std::string outcome;
  } cases[] = {
      {0755, "| 1234 pw " + folder},
      {0300, "| 1234 pw " + folder},  // entered, not listed
      {0600, "File access denied. | 1234 pw " + top},
  };
  for (const auto& c : cases) {
    fixtures::ChildOutcome got = fixtures::RunUnprivileged([&] {
      fs::create_directory(folder);
      chmod(folder.c_str(), c.mode);
      fs::current_path(top);
      auto form = Create();
      std::string outcome;
      for (const std::string& box : boxes_) outcome += box + " ";
      outcome += "| " + form->PortNo_Edit->text().toStdString() + " " +
                 form->ServPass_Edit->text().toStdString() + " " + form->Download_DirBox->Value();
      chmod(folder.c_str(), 0700);
      fs::remove(folder);
      return outcome;
    });
    if (!got.skipped.empty()) GTEST_SKIP() << got.skipped;
    EXPECT_EQ(got.output, c.outcome) << std::oct << c.mode;
  }
}

// The operator opens the dialog, changes at most the folder and saves: the port and the
// password are what the file held, byte for byte, and so is a folder left alone.
TEST_F(ConfigFormTest, UntouchedFieldsSaveWhatTheFileHeld) {
  fixtures::TempDir dir;
  const std::string top = fs::canonical(dir.Path()).string();
  const std::string latin1 = "caf\xe9";
  fs::create_directories(top + "/real");
  fs::create_directories(top + "/dl");
  fs::create_directories(top + "/" + latin1);
  fs::create_directory_symlink(top + "/real", top + "/link");
  const std::string sealed = settings::ProtectPassword("pw");
  const std::string sealed_latin1 = settings::ProtectPassword(latin1);
  const std::string unreadable = "enc1:bm90IGEgc2VhbGVkIHZhbHVl";
  const struct {
    const char* what;
    std::string download_to;
    std::string password;        // as the file holds it
    std::string box;             // at creation, "" for none
    std::string pick;            // the folder the operator opens, "" for none
    std::string saved_folder;    // DownloadTo after the save
    std::string saved_password;  // the plain password after the save, or the stored value
  } cases[] = {
      {"missing folder", top + "/gone", sealed, "File not found.", top + "/real", top + "/real",
       "pw"},
      {"password not UTF-8, plain", top + "/real", latin1, "", "", top + "/real", latin1},
      {"password not UTF-8, protected", top + "/real", sealed_latin1, "", "", top + "/real",
       latin1},
      {"unreadable password", top + "/real", unreadable, "", top + "/dl", top + "/dl", unreadable},
      {"symbolic link", top + "/link", sealed, "", "", top + "/link", "pw"},
      {"folder not UTF-8", top + "/" + latin1, sealed, "", "", top + "/" + latin1, "pw"},
      {"relative folder", "dl", sealed, "", "", "dl", "pw"},
  };
  for (const auto& c : cases) {
    WriteIni("[Main]\nDownloadTo=" + c.download_to + "\nPort=1234\nPassword=" + c.password + "\n");
    boxes_.clear();
    // Where the main window went: into the folder (the system spells it resolved), a relative
    // one read from where the program started; else it stayed there.
    const fs::path entered = fs::path(top) / c.download_to;
    fs::current_path(fs::exists(entered) ? entered : fs::path(top));
    auto form = Create(SystemMounts, top);
    EXPECT_EQ(boxes_, c.box.empty() ? std::vector<std::string>{} : std::vector{c.box}) << c.what;
    EXPECT_EQ(form->PortNo_Edit->text().toStdString(), "1234") << c.what;
    form->ShowDialog();
    if (!c.pick.empty()) form->Download_DirBox->SetValue(c.pick);
    form->Save_But->click();
    EXPECT_FALSE(form->isVisible()) << c.what;

    settings::IniFile ini(Ini());
    EXPECT_EQ(settings::ReadDownloadTo(ini, "none"), c.saved_folder) << c.what;
    EXPECT_EQ(settings::ReadPort(ini), 1234) << c.what;
    if (c.saved_password == unreadable)
      EXPECT_EQ(ini.ReadString("Main", "Password", ""), unreadable) << c.what;
    else
      EXPECT_EQ(settings::ReadPassword(ini), c.saved_password) << c.what;
  }
}

TEST_F(ConfigFormTest, EditedPasswordIsSavedAsTyped) {
  WriteIni("[Main]\nPassword=caf\xe9\n");
  auto form = Create();
  // Typed over the Latin-1 text it showed: what the operator sees is what is stored.
  form->ServPass_Edit->setFocus();
  QKeyEvent type(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("\u00e9"));
  QApplication::sendEvent(form->ServPass_Edit, &type);
  EXPECT_TRUE(form->ServPass_Edit->isModified());
  form->Save_But->click();
  EXPECT_EQ(settings::ReadPassword(settings::IniFile(Ini())), "caf\xc3\xa9\xc3\xa9");

  // Typing and deleting it all stores the empty password, also over an unreadable one.
  WriteIni("[Main]\nPassword=enc1:bm90IGEgc2VhbGVkIHZhbHVl\n");
  form = Create();
  QKeyEvent x(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
  QKeyEvent back(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier, QString(QChar(8)));
  QApplication::sendEvent(form->ServPass_Edit, &x);
  QApplication::sendEvent(form->ServPass_Edit, &back);
  form->Save_But->click();
  EXPECT_EQ(settings::IniFile(Ini()).ReadString("Main", "Password", "none"), "");
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(ConfigFormTest, PasswordTooLongIsRefusedBeforeAnyWrite) {
  WriteIni("[Main]\nDownloadTo=/\nPort=1234\nPassword=pw\n");
  const std::string before = Slurp(Ini());
  auto form = Create();
  form->ShowDialog();
  form->Download_DirBox->SetValue(fs::temp_directory_path().string());
  form->ServPass_Edit->setText(QString(settings::kMaxPasswordBytes + 1, QChar('a')));
  form->Save_But->click();
  EXPECT_EQ(boxes_,
            std::vector<std::string>{"The server password is too long (at most " +
                                     std::to_string(settings::kMaxPasswordBytes) + " bytes)."});
  EXPECT_EQ(Slurp(Ini()), before);
  EXPECT_TRUE(form->isVisible());

  // One character of two bytes more than fits counts by its bytes.
  boxes_.clear();
  form->ServPass_Edit->setText(QString(settings::kMaxPasswordBytes / 2 + 1, QChar(0xe9)));
  form->Save_But->click();
  EXPECT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(Slurp(Ini()), before);

  form->ServPass_Edit->setText(QString(settings::kMaxPasswordBytes, QChar('a')));
  form->Save_But->click();
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(settings::ReadPassword(settings::IniFile(Ini())),
            std::string(settings::kMaxPasswordBytes, 'a'));
}

TEST_F(ConfigFormTest, EscapeDoesWhatJustCloseDoes) {
  WriteIni("[Main]\nDownloadTo=/\nPort=1234\nPassword=pw\n");
  const std::string before = Slurp(Ini());
  auto form = Create();
  QWidget* controls[] = {form->PortNo_Edit,       form->ServPass_Edit, form->Download_DirBox,
                         form->Download_DriveBox, form->Save_But,      form->Cancel_But};
  for (QWidget* control : controls) {
    form->ShowDialog();
    form->PortNo_Edit->setText(QStringLiteral("4321"));
    control->setFocus();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(QChar(27)));
    QApplication::sendEvent(control, &escape);
    EXPECT_FALSE(form->isVisible()) << control->metaObject()->className();
    EXPECT_EQ(form->result(), QDialog::Rejected) << control->metaObject()->className();
  }
  EXPECT_EQ(Slurp(Ini()), before);
  EXPECT_EQ(form->PortNo_Edit->text().toStdString(), "4321");
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(ConfigFormTest, UnreadableProtectedPasswordLeavesTheFieldEmpty) {
  WriteIni("[Main]\nPort=1234\nPassword=enc1:AAAA\n");
  auto form = Create();
  EXPECT_TRUE(boxes_.empty()) << boxes_[0];
  EXPECT_EQ(form->PortNo_Edit->text().toStdString(), "1234");
  EXPECT_TRUE(form->ServPass_Edit->text().isEmpty());
}

TEST_F(ConfigFormTest, PickingADriveOpensItsCurrentFolder) {
  fixtures::TempDir dir;
  std::string mount = fs::canonical(dir.Path()).string();
  fs::create_directories(mount + "/sub");
  fs::current_path("/");
  auto form = Create([mount] {
    return std::vector<Mount>{{"/", ""}, {mount, ""}, {"/no-such-skelmer-drive", "usb"}};
  });
  form->ShowDialog();
  ASSERT_EQ(form->Download_DirBox->Value(), "/");

  auto pick = [&](const std::string& drive) {
    int i = form->Download_DriveBox->findData(QString::fromStdString(drive));
    ASSERT_GE(i, 0) << drive;
    form->Download_DriveBox->setCurrentIndex(i);
  };
  pick(mount);
  EXPECT_EQ(form->Download_DirBox->Value(), mount);
  form->Download_DirBox->SetValue(mount + "/sub");
  pick("/");
  EXPECT_EQ(form->Download_DirBox->Value(), "/");
  pick(mount);
  EXPECT_EQ(form->Download_DirBox->Value(), mount + "/sub");
  EXPECT_EQ(form->NoDiskBox(), nullptr);

  pick("/no-such-skelmer-drive");
  EXPECT_EQ(form->Download_DirBox->Value(), mount + "/sub");
  EXPECT_EQ(form->Download_DriveBox->Drive(), "/no-such-skelmer-drive");
  QMessageBox* box = form->NoDiskBox();
  ASSERT_NE(box, nullptr);
  // Zero-width spaces only give a long name places to wrap.
  EXPECT_EQ(box->text().remove(QChar(0x200B)).toStdString(),
            "No disk or disk not ready in Drive /no-such-skelmer-drive");
  EXPECT_EQ(box->windowTitle().toStdString(), "Skelmer");
  EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
  EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
  EXPECT_EQ(box->textFormat(), Qt::PlainText);  // a mount point's name is outside text
  EXPECT_EQ(box->parentWidget(), form.get());
  EXPECT_TRUE(box->isVisible());
  EXPECT_TRUE(boxes_.empty());
}

}  // namespace
}  // namespace config
