// The drive list of the configuration dialog: one entry per mounted file system, the root
// first. A folder's drive is the mount point that holds it.
#pragma once

#include <QComboBox>
#include <functional>
#include <string>
#include <vector>

namespace config {

struct Mount {
  std::string path;   // the mount point, absolute, no trailing "/" except for the root
  std::string label;  // volume name or device, shown beside the path; may be empty
};

// The mounted file systems that are valid, ready and folders: "/" first, then by path.
std::vector<Mount> SystemMounts();

// Where a drive list takes its drives from; SystemMounts but in tests.
using MountSource = std::function<std::vector<Mount>()>;

// The mount point of `mounts` that holds `path` (longest match on whole path components);
// "/" when none does.
std::string MountOf(const std::vector<Mount>& mounts, const std::string& path);

class DriveList : public QComboBox {
  Q_OBJECT

 public:
  // Lists what `mounts` gives (called once, here), the root first and each path once.
  explicit DriveList(const MountSource& mounts = SystemMounts, QWidget* parent = nullptr);

  // The mount point of the drive that holds `path`.
  std::string DriveOf(const std::string& path) const { return MountOf(mounts_, path); }

  // The picked drive's mount point; empty when the list is empty.
  std::string Drive() const;

  // Picks the entry of `mount` without raising the change event.
  void SelectDrive(const std::string& mount);

  const std::vector<Mount>& Mounts() const { return mounts_; }

 private:
  std::vector<Mount> mounts_;
};

}  // namespace config
