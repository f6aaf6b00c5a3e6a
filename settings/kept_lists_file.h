// The single file of the kept lists of earlier versions, in the program's data folder: read once
// at start and imported into the store (kept_store_open). Its bytes are kept_lists_format's.
#pragma once

#include <string>

#include "settings/kept_lists_format.h"

namespace settings {

// DataFolder()/lists.bin.
std::string KeptListsPath();

// Replaces the file with `lists` (temporary file in the same folder, mode 0600, fsync, rename),
// making the key as the password's save does when it is missing. Throws core::Error for a key
// that cannot be used and "Unable to write to <path>" when the file cannot be replaced.
void WriteKeptLists(const KeptLists& lists);

struct KeptListsRead {
  KeptLists lists;
  // Why the file was not read and where it went; empty when it was read or is missing.
  std::string problem;
  // False when the key cannot be used now (others may read or change it, or it is no key
  // file): the file stays where it is, and the lists must not be written in this run.
  bool keep = true;
};

// Reads the file; a missing one gives empty lists. A file that cannot be read or opened (not a
// regular file, damaged, another version, no key or another key) is moved aside to
// KeptListsPath() + ".damaged-<UTC time>" and the lists start empty; `problem` names both
// paths. Temporary files that a killed write left behind are removed. Throws nothing of its own;
// every problem is in `problem`.
KeptListsRead ReadKeptLists();

}  // namespace settings
