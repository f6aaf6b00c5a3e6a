// The folder list of the configuration dialog: the open folder's path, one entry per folder from
// the root down to it, then its subfolders sorted. Double-click or Enter opens an entry.
#pragma once

#include <QListWidget>
#include <functional>
#include <string>
#include <vector>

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

  // The open folder as a full, resolved path, no "/" at the end except for the root; empty
  // until a folder has been opened.
  const std::string& Value() const { return value_; }

  // Opens `path` (relative paths against the current directory). An empty path or the open
  // folder changes nothing. A folder that cannot be entered throws core::EInOutError with the
  // errno of the failed call and leaves the list as it was.
  void SetValue(const std::string& path);

  // The folder each entry opens, top to bottom.
  std::vector<std::string> EntryPaths() const;

  // Called after every change of the open folder.
  std::function<void()> OnChange;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void OpenEntry(QListWidgetItem* item);
  void Fill(const std::string& folder, const std::vector<std::string>& subfolders);

  ui::ErrorBoxes& boxes_;
  std::string value_;
};

}  // namespace config
