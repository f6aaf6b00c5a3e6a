#include "app/default_folder.h"

#include <sys/stat.h>

#include <QFile>
#include <QStandardPaths>

namespace app {

std::string DefaultDownloadFolder() {
  return QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation))
      .toStdString();
}

void MakeDownloadFolder(const std::string& folder) {
  if (!folder.empty()) ::mkdir(folder.c_str(), 0700);
}

}  // namespace app
