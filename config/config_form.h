// The configuration dialog: port, server password and download folder, saved to the settings
// file for the next start. Created once, hidden, at start; shown again on every opening.
#pragma once

#include <QDialog>
#include <QPointer>
#include <functional>
#include <map>
#include <string>

#include "config/drive_list.h"
#include "config/password_field.h"

class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;

namespace ui {
class ErrorBoxes;
}

namespace config {

class FolderList;

class TConfig_Form : public QDialog {
  Q_OBJECT

 public:
  // Errors of its handlers go to `boxes`, which must outlive the dialog; the drive list shows
  // what `mounts` gives.
  explicit TConfig_Form(ui::ErrorBoxes& boxes, QWidget* parent = nullptr,
                        const MountSource& mounts = SystemMounts);
  ~TConfig_Form() override;

  // Loads the settings into the fields; runs once, at start, through the handler guard.
  // `start_folder` is the folder the program started in: a relative download folder is read
  // against it, as the main window's change of folder did. Without DownloadTo the folder is
  // `default_folder`, the main window's (so a save writes the folder the downloads go to). A
  // folder that cannot be entered is thrown after the port and the password are loaded.
  void FormCreate(const std::string& start_folder, const std::string& default_folder);
  // FormCreate again, with its folders, after a reload changed the file; throws as it does.
  // While the dialog is open it keeps what the operator sees and may be typing, loads at its
  // next showing instead, and this returns false.
  bool LoadSettings();

  // Shows the dialog application-modal without a nested event loop; returns at once.
  void ShowDialog();

  // Key filter of the port field: sets `key` to 0 when the typed character is to be swallowed.
  void PortNo_EditKeyPress(char16_t& key);
  // The drive list's change event: moves the folder list to the picked drive's current folder.
  void Download_DriveBoxChange();
  void Save_ButClick();
  void Cancel_ButClick();

  // The "No disk" message while it is open; null otherwise.
  QMessageBox* NoDiskBox() const;

  QLabel* Label1;
  QLabel* Label2;
  QLineEdit* PortNo_Edit;
  QLineEdit* ServPass_Edit;
  FolderList* Download_DirBox;
  DriveList* Download_DriveBox;
  QPushButton* Cancel_But;
  QPushButton* Save_But;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Escape does what "Just Close" does.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Load();  // FormCreate's body
  void ShowNoDisk(const std::string& drive);
  // ui::Guard with this window's boxes.
  void Guard(const std::function<void()>& body);

  ui::ErrorBoxes& boxes_;
  PasswordField password_;

  // The folder last opened on each mount in this run.
  std::map<std::string, std::string> drive_folders_;
  bool shown_before_ = false;
  bool load_when_shown_ = false;  // a reload came while the dialog was open
  std::string start_folder_;      // FormCreate's, for LoadSettings
  std::string default_folder_;    // FormCreate's, for LoadSettings
  QPointer<QMessageBox> no_disk_box_;
};

}  // namespace config
