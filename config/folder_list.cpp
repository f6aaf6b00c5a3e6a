#include "config/folder_list.h"

#include <QMouseEvent>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
#include <string_view>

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

// The helpers below answer 0 or the errno of the call that failed; SetValue turns it into its
// EInOutError, TrySetValue into that error's text.

int Absolute(const std::string& path, const std::string& base, std::string& absolute) {
  if (path.starts_with('/')) {
    absolute = path;
  } else if (!base.empty()) {
    absolute = base + "/" + path;
  } else {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return errno;
    absolute = std::string(cwd) + "/" + path;
  }
  return 0;
}

// The folder as the system resolves it when it can be entered (searched, as a change of the
// current directory needs). Listing it is not needed.
int EnterableFolder(const std::string& path, std::string& folder) {
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return errno;
  struct stat st;
  if (stat(resolved.get(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  if (faccessat(AT_FDCWD, resolved.get(), X_OK, AT_EACCESS) != 0) return errno;
  folder = resolved.get();
  return 0;
}

// `absolute` without empty and "." components and without a "/" at the end; the resolved form
// when it holds "..", which only the system can follow past a symbolic link.
std::string Spelling(const std::string& absolute, const std::string& resolved) {
  std::string clean;
  for (size_t start = 0; start <= absolute.size();) {
    size_t end = std::min(absolute.find('/', start), absolute.size());
    std::string_view part(absolute.data() + start, end - start);
    if (part == "..") return resolved;
    if (!part.empty() && part != ".") clean.append("/").append(part);
    start = end + 1;
  }
  return clean.empty() ? "/" : clean;
}

// The names of the folders in `folder`, in byte order; hidden folders included. A folder that
// may be entered but not read has none to show.
int Subfolders(const std::string& folder, std::vector<std::string>& names) {
  DIR* dir = opendir(folder.c_str());
  if (!dir && (errno == EACCES || errno == EPERM)) return 0;
  if (!dir) return errno;
  while (const dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string full = folder == "/" ? "/" + name : folder + "/" + name;
    struct stat st;
    if (stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return 0;
}

// What an entry shows; may be lossy for names that are not UTF-8. The path it opens is kept
// as bytes beside it.
QString Shown(const std::string& bytes) {
  return QFile::decodeName(QByteArray::fromStdString(bytes));
}

std::string EntryPath(const QListWidgetItem* item) {
  return item->data(kPathRole).toByteArray().toStdString();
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

void FolderList::SetValue(const std::string& path, const std::string& base) {
  if (const int err = Open(path, base)) throw core::EInOutError(err);
}

core::Answer<> FolderList::TrySetValue(const std::string& path, const std::string& base) {
  if (const int err = Open(path, base)) return {core::Reason{core::EInOutError(err).what()}, err};
  return {};
}

int FolderList::Open(const std::string& path, const std::string& base) {
  if (path.empty()) return 0;
  std::string absolute;
  std::string resolved;
  if (const int err = Absolute(path, base, absolute)) return err;
  if (const int err = EnterableFolder(absolute, resolved)) return err;
  const bool same_folder = resolved == resolved_;
  if (same_folder && path == value_) return 0;
  const std::string shown = Spelling(absolute, resolved);
  std::vector<std::string> subfolders;
  if (const int err = Subfolders(shown, subfolders)) return err;
  Fill(shown, subfolders);
  value_ = path;
  resolved_ = std::move(resolved);
  if (!same_folder && OnChange) OnChange();
  return 0;
}

std::vector<std::string> FolderList::EntryPaths() const {
  std::vector<std::string> paths;
  for (int i = 0; i < count(); ++i) paths.push_back(EntryPath(item(i)));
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
  SetValue(EntryPath(item));
}

void FolderList::Fill(const std::string& folder, const std::vector<std::string>& subfolders) {
  clear();
  const QIcon open_icon = style()->standardIcon(QStyle::SP_DirOpenIcon);
  const QIcon closed_icon = style()->standardIcon(QStyle::SP_DirClosedIcon);
  auto add = [&](const std::string& name, const std::string& path, int level, const QIcon& icon) {
    auto* entry = new QListWidgetItem(icon, Shown(name), this);
    entry->setData(kPathRole, QByteArray::fromStdString(path));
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
