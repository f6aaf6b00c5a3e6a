// Where downloads go when the settings name no folder: the user's download folder, never the
// program's own (a URL ending in a program's name would replace that program).
#pragma once

#include <string>

namespace app {

// The user's download folder: QStandardPaths::DownloadLocation, which is XDG_DOWNLOAD_DIR of
// the user's user-dirs.dirs, else ~/Downloads. Empty when it cannot be worked out (entering the
// empty folder then fails as "File not found").
std::string DefaultDownloadFolder();

// Makes `folder` with mode 0700 when it is missing, so that what others send is not readable
// by every user of the machine; its parent is not made. An existing folder is left as it is. A
// failure is left to the caller's change of folder to report.
void MakeDownloadFolder(const std::string& folder);

}  // namespace app
