#include "config/drive_list.h"

#include <sys/stat.h>

#include <QSignalBlocker>
#include <QStorageInfo>
#include <algorithm>

namespace config {
namespace {

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Root first, then by path; duplicates (the same point mounted twice) once.
void SortMounts(std::vector<Mount>& mounts) {
  std::stable_sort(mounts.begin(), mounts.end(), [](const Mount& a, const Mount& b) {
    if (a.path == "/" || b.path == "/") return a.path == "/" && b.path != "/";
    return a.path < b.path;
  });
  mounts.erase(std::unique(mounts.begin(), mounts.end(),
                           [](const Mount& a, const Mount& b) { return a.path == b.path; }),
               mounts.end());
}

QString EntryText(const Mount& m) {
  QString text = QFile::decodeName(m.path.c_str());
  if (!m.label.empty()) text += QStringLiteral("  [") + QFile::decodeName(m.label.c_str()) + "]";
  return text;
}

}  // namespace

std::vector<Mount> SystemMounts() {
  std::vector<Mount> mounts;
  for (const QStorageInfo& v : QStorageInfo::mountedVolumes()) {
    if (!v.isValid() || !v.isReady()) continue;
    std::string path = QFile::encodeName(v.rootPath()).toStdString();
    // Bind-mounted single files (containers mount /etc/hosts so) are no drives.
    if (path.empty() || path[0] != '/' || !IsFolder(path)) continue;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    QString label = v.name().isEmpty() ? QString::fromUtf8(v.device()) : v.name();
    mounts.push_back({path, QFile::encodeName(label).toStdString()});
  }
  if (std::none_of(mounts.begin(), mounts.end(), [](const Mount& m) { return m.path == "/"; }))
    mounts.push_back({"/", ""});
  SortMounts(mounts);
  return mounts;
}

std::string MountOf(const std::vector<Mount>& mounts, const std::string& path) {
  std::string best = "/";
  for (const Mount& m : mounts) {
    const std::string& p = m.path;
    bool holds =
        p == "/" || path == p ||
        (path.size() > p.size() && path.compare(0, p.size(), p) == 0 && path[p.size()] == '/');
    if (holds && p.size() > best.size()) best = p;
  }
  return best;
}

DriveList::DriveList(const MountSource& mounts, QWidget* parent)
    : QComboBox(parent), mounts_(mounts()) {
  SortMounts(mounts_);
  for (const Mount& m : mounts_) addItem(EntryText(m), QFile::decodeName(m.path.c_str()));
}

std::string DriveList::Drive() const {
  int i = currentIndex();
  if (i < 0 || i >= static_cast<int>(mounts_.size())) return {};
  return mounts_[i].path;
}

void DriveList::SelectDrive(const std::string& mount) {
  for (size_t i = 0; i < mounts_.size(); ++i) {
    if (mounts_[i].path != mount) continue;
    QSignalBlocker block(this);
    setCurrentIndex(static_cast<int>(i));
    return;
  }
}

}  // namespace config
