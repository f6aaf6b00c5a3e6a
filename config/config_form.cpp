#include "config/config_form.h"

#include <unistd.h>

#include <QFont>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <algorithm>
#include <climits>
#include <utility>

#include "config/folder_list.h"
#include "core/str_to_int.h"
#include "settings/ini_file.h"
#include "settings/main_settings.h"
#include "ui/form_widgets.h"
#include "ui/handler_guard.h"
#include "ui/message_box.h"

namespace config {
namespace {

// A caption grown to its text would run into the field on its right: it ends a little before
// the field instead, its text aligned to that end.
void EndBefore(QLabel* label, const QWidget* field) {
  constexpr int kGap = 4;
  const int right = field->x() - kGap;
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  if (label->x() + label->width() > right)
    label->move(std::max(0, right - label->width()), label->y());
}

QLineEdit* MakeEdit(QWidget* parent, int left, int top, int width, int height) {
  auto* edit = new QLineEdit(parent);
  edit->setGeometry(left, top, width, height);
  return edit;
}

std::string CurrentDirectory() {
  char buf[PATH_MAX];
  return getcwd(buf, sizeof buf) ? std::string(buf) : std::string("/");
}

std::string Bytes(const QString& text) {
  return text.toUtf8().toStdString();
}

}  // namespace

TConfig_Form::TConfig_Form(ui::ErrorBoxes& boxes, QWidget* parent, const MountSource& mounts)
    : QDialog(parent),
      Label1(ui::MakeLabel(this, "Server Port:", 16, 16, 56, 13)),
      Label2(ui::MakeLabel(this, "Server Password:", 8, 40, 83, 13)),
      PortNo_Edit(MakeEdit(this, 80, 16, 49, 21)),
      ServPass_Edit(MakeEdit(this, 8, 56, 121, 21)),
      Download_DirBox(new FolderList(boxes, this)),
      Download_DriveBox(new DriveList(mounts, this)),
      Cancel_But(ui::MakeButton(this, "Just Close", 16, 80, 97, 25)),
      Save_But(ui::MakeButton(this, "Save and Close", 16, 112, 97, 25)),
      boxes_(boxes),
      password_(ServPass_Edit) {
  setWindowTitle(QStringLiteral("Configuration (Changes require a restart!)"));
  setFont(ui::FormFont());
  // Only wider: each caption keeps its height above or beside its field.
  ui::FitLabel(Label1, Qt::Horizontal);
  ui::FitLabel(Label2, Qt::Horizontal);
  EndBefore(Label1, PortNo_Edit);
  resize(299, 149);
  move(364, 169);

  PortNo_Edit->setText(QString::number(settings::kDefaultPort));
  PortNo_Edit->installEventFilter(this);
  ServPass_Edit->setEchoMode(QLineEdit::Password);
  Download_DirBox->setGeometry(144, 16, 145, 97);
  Download_DriveBox->setGeometry(144, 120, 145, 19);

  Download_DirBox->OnChange = [this] {
    const std::string& given = Download_DirBox->Value();
    const std::string& resolved = Download_DirBox->ResolvedValue();
    // A relative spelling would be read against another folder when the drive is picked again.
    drive_folders_[Download_DriveBox->DriveOf(resolved)] =
        given.starts_with('/') ? given : resolved;
  };
  std::string cwd = CurrentDirectory();
  if (!Download_DirBox->TrySetValue(cwd)) Download_DirBox->SetValue("/");
  Download_DriveBox->SelectDrive(Download_DriveBox->DriveOf(Download_DirBox->ResolvedValue()));

  setTabOrder(PortNo_Edit, Download_DirBox);
  setTabOrder(Download_DirBox, Save_But);
  setTabOrder(Save_But, Cancel_But);
  setTabOrder(Cancel_But, Download_DriveBox);
  setTabOrder(Download_DriveBox, ServPass_Edit);

  connect(Download_DriveBox, &QComboBox::currentIndexChanged, this,
          [this] { Download_DriveBoxChange(); });
  connect(Save_But, &QPushButton::clicked, this, [this] { Save_ButClick(); });
  connect(Cancel_But, &QPushButton::clicked, this, [this] { Cancel_ButClick(); });
}

TConfig_Form::~TConfig_Form() {
  delete no_disk_box_;
}

void TConfig_Form::FormCreate(const std::string& start_folder, const std::string& default_folder) {
  start_folder_ = start_folder;
  default_folder_ = default_folder;
  Load();
}

bool TConfig_Form::LoadSettings() {
  load_when_shown_ = isVisible();
  if (!load_when_shown_) Load();
  return !load_when_shown_;
}

void TConfig_Form::Load() {
  settings::IniFile ini(settings::SettingsFilePath());
  // The port and the password are loaded whatever the folder does: fields left at their form
  // values would replace what the file holds at the next save.
  const core::Answer<> folder =
      Download_DirBox->TrySetValue(settings::ReadDownloadTo(ini, default_folder_), start_folder_);
  PortNo_Edit->setText(QString::number(settings::ReadPort(ini)));
  password_.Load(ini);
  if (!folder) throw core::EInOutError(folder.Code());
}

void TConfig_Form::ShowDialog() {
  if (std::exchange(load_when_shown_, false)) Load();
  setWindowModality(Qt::ApplicationModal);
  setResult(0);
  show();
  raise();
  activateWindow();
  if (!shown_before_) {
    shown_before_ = true;
    Download_DriveBoxChange();
  }
}

void TConfig_Form::PortNo_EditKeyPress(char16_t& key) {
  bool passes = key == 8 || key == 127 || (key >= u'0' && key <= u'9');
  if (!passes) key = 0;
}

bool TConfig_Form::eventFilter(QObject* watched, QEvent* event) {
  if (watched != PortNo_Edit || event->type() != QEvent::KeyPress)
    return QDialog::eventFilter(watched, event);
  auto* key_event = static_cast<QKeyEvent*>(event);
  // Tab moves the focus and Escape closes the dialog before any character is typed.
  if (key_event->key() == Qt::Key_Tab || key_event->key() == Qt::Key_Backtab ||
      key_event->key() == Qt::Key_Escape) {
    return false;
  }
  for (QChar c : key_event->text()) {
    char16_t key = c.unicode();
    PortNo_EditKeyPress(key);
    if (key == 0) return true;
  }
  return false;
}

void TConfig_Form::Download_DriveBoxChange() {
  Guard([this] {
    std::string drive = Download_DriveBox->Drive();
    if (drive.empty() || drive == Download_DriveBox->DriveOf(Download_DirBox->ResolvedValue()))
      return;
    auto known = drive_folders_.find(drive);
    std::string folder = known != drive_folders_.end() ? known->second : drive;
    if (!Download_DirBox->TrySetValue(folder)) ShowNoDisk(drive);
  });
}

void TConfig_Form::ShowNoDisk(const std::string& drive) {
  delete no_disk_box_;
  QMessageBox* box =
      ui::MakeMessageBox(this, QMessageBox::NoIcon, "No disk or disk not ready in Drive " + drive);
  no_disk_box_ = box;
  box->show();
  if (QScreen* screen = QGuiApplication::primaryScreen())
    box->move(screen->availableGeometry().center() - box->frameGeometry().center() + box->pos());
}

QMessageBox* TConfig_Form::NoDiskBox() const {
  return no_disk_box_.data();
}

void TConfig_Form::Save_ButClick() {
  Guard([this] {
    // Refused before the first write, so that it never leaves a save half done.
    password_.CheckFits();
    settings::IniFile ini(settings::SettingsFilePath());
    settings::WriteDownloadTo(ini, Download_DirBox->Value());
    int32_t port = core::StrToInt(Bytes(PortNo_Edit->text()));
    settings::WritePort(ini, port);
    password_.Save(ini);
    accept();
  });
}

void TConfig_Form::Cancel_ButClick() {
  Guard([this] { reject(); });
}

void TConfig_Form::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    event->accept();
    Cancel_ButClick();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TConfig_Form::Guard(const std::function<void()>& body) {
  ui::Guard(boxes_, body);
}

}  // namespace config
