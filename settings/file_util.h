// Small POSIX file helpers for the settings writer and the password key.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "core/unique_fd.h"

namespace settings {

// $HOME, or the home folder of the user's account entry when HOME is unset or empty.
std::string HomeFolder();

// The folder part of `path`: "." for a bare name, "/" for a name in the root.
std::string ParentFolder(const std::string& path);

// Creates `dir` and its missing parents with `mode`; true when `dir` is a folder afterwards.
bool MakeFolders(const std::string& dir, mode_t mode);

// fsyncs a folder so that a rename in it survives a crash; errors are ignored.
void SyncFolder(const std::string& dir);

// A temporary file made beside its final name; removed on destruction unless Commit() ran.
class TempFile {
 public:
  // Makes "<dir>/.<base>.XXXXXX" with mode 0600; Fd() < 0 when that failed.
  TempFile(const std::string& dir, const std::string& base);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  int Fd() const { return fd_.Get(); }
  const std::string& Path() const { return path_; }
  // fsyncs and closes the file; false on any error.
  bool SyncAndClose();
  // The file has been moved or linked to its final name: leave it.
  void Commit() { committed_ = true; }
  // Renames the closed file over `target` in its folder and fsyncs that folder, so the old file
  // or the new one is there whole after a crash; false when the rename failed.
  bool ReplaceTarget(const std::string& target);

 private:
  std::string path_;
  core::UniqueFd fd_;
  bool created_;
  bool committed_ = false;
};

}  // namespace settings
