#include "config/folder_list.h"

#include <QMouseEvent>

#include <dirent.h>
#include <sys/stat.h>

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QStyle>
#include <QStyledItemDelegate>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "core/errors.h"
#include "ui/handler_guard.h"

namespace config {
namespace {

constexpr int kPathRole = Qt::UserRole;
constexpr int kLevelRole = Qt::UserRole + 1;
constexpr int kIndentPerLevel = 8;

// Indents each entry by its depth below the root, and keeps every entry 16 pixels high.
class IndentDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem indented(option);
    indented.rect.setLeft(option.rect.left() + kIndentPerLevel * index.data(kLevelRole).toInt());
    QStyledItemDelegate::paint(painter, indented, index);
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.rwidth() += kIndentPerLevel * index.data(kLevelRole).toInt();
    size.setHeight(kFolderEntryHeight);
    return size;
  }
};

// The folder as the system resolves it, or EInOutError.
std::string ResolveFolder(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) throw core::EInOutError(errno);
  struct stat st;
  if (stat(resolved.get(), &st) != 0) throw core::EInOutError(errno);
  if (!S_ISDIR(st.st_mode)) throw core::EInOutError(ENOTDIR);
  return resolved.get();
}

// The names of the folders in `folder`, in byte order; hidden folders included.
std::vector<std::string> Subfolders(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) throw core::EInOutError(errno);
  std::vector<std::string> names;
  while (const dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string full = folder == "/" ? "/" + name : folder + "/" + name;
    struct stat st;
    if (stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

QString Shown(const std::string& bytes) {
  return QFile::decodeName(bytes.c_str());
}

}  // namespace

FolderList::FolderList(ui::ErrorBoxes& boxes, QWidget* parent)
    : QListWidget(parent), boxes_(boxes) {
  setItemDelegate(new IndentDelegate(this));
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
}

// Handled here rather than through itemDoubleClicked: in sanitizer builds that connection also
// fired on single clicks.
void FolderList::mouseDoubleClickEvent(QMouseEvent* event) {
  QListWidget::mouseDoubleClickEvent(event);
  QListWidgetItem* entry = itemAt(event->position().toPoint());
  if (entry && event->button() == Qt::LeftButton) ui::Guard(boxes_, [&] { OpenEntry(entry); });
}

void FolderList::SetValue(const std::string& path) {
  if (path.empty()) return;
  std::string folder = ResolveFolder(path);
  if (folder == value_) return;
  std::vector<std::string> subfolders = Subfolders(folder);
  Fill(folder, subfolders);
  value_ = folder;
  if (OnChange) OnChange();
}

std::vector<std::string> FolderList::EntryPaths() const {
  std::vector<std::string> paths;
  for (int i = 0; i < count(); ++i)
    paths.push_back(QFile::encodeName(item(i)->data(kPathRole).toString()).toStdString());
  return paths;
}

void FolderList::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // Taken here so that Enter opens the folder and never reaches the dialog's buttons.
    event->accept();
    ui::Guard(boxes_, [&] { OpenEntry(currentItem()); });
    return;
  }
  QListWidget::keyPressEvent(event);
}

void FolderList::OpenEntry(QListWidgetItem* item) {
  if (!item) return;
  SetValue(QFile::encodeName(item->data(kPathRole).toString()).toStdString());
}

void FolderList::Fill(const std::string& folder, const std::vector<std::string>& subfolders) {
  clear();
  const QIcon open_icon = style()->standardIcon(QStyle::SP_DirOpenIcon);
  const QIcon closed_icon = style()->standardIcon(QStyle::SP_DirClosedIcon);
  auto add = [&](const std::string& name, const std::string& path, int level, const QIcon& icon) {
    auto* entry = new QListWidgetItem(icon, Shown(name), this);
    entry->setData(kPathRole, Shown(path));
    entry->setData(kLevelRole, level);
    return entry;
  };

  add("/", "/", 0, open_icon);
  int level = 0;
  QListWidgetItem* open_entry = item(0);
  for (size_t start = 1; start < folder.size();) {
    size_t end = folder.find('/', start);
    if (end == std::string::npos) end = folder.size();
    open_entry = add(folder.substr(start, end - start), folder.substr(0, end), ++level, open_icon);
    start = end + 1;
  }
  for (const std::string& name : subfolders)
    add(name, folder == "/" ? "/" + name : folder + "/" + name, level + 1, closed_icon);
  setCurrentItem(open_entry);
}

}  // namespace config
