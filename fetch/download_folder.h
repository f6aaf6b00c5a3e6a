// The download folder as each transfer finds it: opened by its path at every attempt (a folder
// removed and made again is the new one), and the hidden files that receive bodies in it.
#pragma once

#include <string>
#include <string_view>

#include "core/unique_fd.h"

namespace fetch {

// Opens `folder` for one attempt. A folder that is gone, not a folder, or cannot take new files
// (no write access, a read-only file system) throws core::ELocalShortage naming it: no fault of
// the URL, so the URL waits until the folder is usable again.
core::UniqueFd OpenDownloadFolder(const std::string& folder);

// Throws core::ELocalShortage for an errno of creating or writing a file that tells the folder
// or its disk cannot take it (ENOENT of a folder gone meanwhile, EACCES, EPERM, EROFS, ENOSPC,
// EDQUOT); returns for any other.
void ThrowIfFolderShortage(int err, const std::string& folder);

// ".NAME.XXXXXX.part" for `name` and the six characters `suffix`; a long name is cut (on a
// character boundary) so the whole fits in a file name.
std::string PartFileName(std::string_view name, std::string_view suffix);
// Whether `file_name` has that form.
bool IsPartFileName(std::string_view file_name);

// Removes the regular files of that form that an earlier run left in `folder`; anything else
// stays. Errors are ignored.
void RemoveLeftoverParts(const std::string& folder);

}  // namespace fetch
