// The folder list of the configuration dialog: the open folder's path, one entry per folder from
// the root down to it, then its subfolders sorted. Double-click or Enter opens an entry.
#pragma once

#include <QListWidget>
#include <functional>
#include <string>
#include <vector>

#include "core/answer.h"
#include "core/errors.h"

namespace ui {
class ErrorBoxes;
}

namespace config {

// Height of one entry in pixels.
constexpr int kFolderEntryHeight = 16;

class FolderList : public QListWidget {
  Q_OBJECT

 public:
  // A folder that cannot be opened by double-click or Enter is shown by `boxes`, which must
  // outlive the list.
  explicit FolderList(ui::ErrorBoxes& boxes, QWidget* parent = nullptr);

  // The open folder, spelled as it was given to SetValue or as the opened entry spells it
  // (symbolic links and a relative path kept); empty until a folder has been opened.
  const std::string& Value() const { return value_; }

  // The open folder as the system resolves it: a full path without links, no "/" at the end
  // except for the root. Folders are compared, and their drive found, by this form.
  const std::string& ResolvedValue() const { return resolved_; }

  // Opens `path`, a relative one against `base` (the current directory when `base` is empty).
  // An empty path changes nothing; the open folder by another spelling changes only the
  // spelling (the start folder becomes the stored one so), without OnChange. A folder that
  // cannot be entered throws
  // core::EInOutError with the errno of the failed call and leaves the list as it was; one that
  // can be entered but not listed shows no subfolders.
  void SetValue(const std::string& path, const std::string& base = "");
  // SetValue that answers where SetValue throws, the list left as it was: the error's text,
  // and the errno it was made from (core::EInOutError(Code()) is the error SetValue throws).
  core::Answer<> TrySetValue(const std::string& path, const std::string& base = "");

  // The folder each entry opens, top to bottom, as bytes (names need not be UTF-8).
  std::vector<std::string> EntryPaths() const;

  // Called after every change of the open folder.
  std::function<void()> OnChange;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void OpenEntry(QListWidgetItem* item);
  // SetValue's work: 0, or the errno of the call that failed.
  int Open(const std::string& path, const std::string& base);
  void Fill(const std::string& folder, const std::vector<std::string>& subfolders);

  ui::ErrorBoxes& boxes_;
  std::string value_;
  std::string resolved_;
};

}  // namespace config
