#include "settings/file_util.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace settings {

std::string HomeFolder() {
  const char* home = getenv("HOME");
  if (home && *home) return home;
  const passwd* pw = getpwuid(getuid());
  return pw && pw->pw_dir ? pw->pw_dir : "";
}

std::string ParentFolder(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool MakeFolders(const std::string& dir, mode_t mode) {
  struct stat st;
  if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  if (errno != ENOENT) return false;
  std::string parent = ParentFolder(dir);
  if (parent != dir && !MakeFolders(parent, mode)) return false;
  if (mkdir(dir.c_str(), mode) == 0) return true;
  return errno == EEXIST && stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void SyncFolder(const std::string& dir) {
  core::UniqueFd fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.Get() >= 0) fsync(fd.Get());
}

TempFile::TempFile(const std::string& dir, const std::string& base)
    : path_(dir + "/." + base + ".XXXXXX"),
      fd_(mkostemp(path_.data(), O_CLOEXEC)),
      created_(fd_.Get() >= 0) {}

TempFile::~TempFile() {
  fd_.Close();
  if (created_ && !committed_) unlink(path_.c_str());
}

bool TempFile::SyncAndClose() {
  if (fd_.Get() < 0) return false;
  bool synced = fsync(fd_.Get()) == 0;
  return fd_.Close() && synced;
}

bool TempFile::ReplaceTarget(const std::string& target) {
  if (rename(path_.c_str(), target.c_str()) != 0) return false;
  Commit();
  SyncFolder(ParentFolder(target));
  return true;
}

}  // namespace settings
