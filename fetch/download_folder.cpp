#include "fetch/download_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/errors.h"

namespace fetch {
namespace {

constexpr std::string_view kPartEnd = ".part";
constexpr size_t kSuffix = 6;
constexpr size_t kMaxFileName = 255;  // NAME_MAX of the usual file systems

bool IsSuffixChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string FolderText(const std::string& folder, int err) {
  return "the download folder " + folder + " cannot take files: " + std::strerror(err);
}

}  // namespace

core::UniqueFd OpenDownloadFolder(const std::string& folder) {
  core::UniqueFd fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd && core::IsLocalShortage(errno)) throw core::ELocalShortage(core::InOutErrorText(errno));
  if (!fd) throw core::ELocalShortage(FolderText(folder, errno));
  // Write and search access for this process, and a file system that is not read-only.
  if (::faccessat(fd.Get(), ".", W_OK | X_OK, AT_EACCESS) != 0)
    throw core::ELocalShortage(FolderText(folder, errno));
  return fd;
}

void ThrowIfFolderShortage(int err, const std::string& folder) {
  switch (err) {
    case ENOENT:  // the folder went away while its descriptor was open
    case EACCES:
    case EPERM:
    case EROFS:
    case ENOSPC:
    case EDQUOT:
      throw core::ELocalShortage(FolderText(folder, err));
    default:
      if (core::IsLocalShortage(err)) throw core::ELocalShortage(core::InOutErrorText(err));
  }
}

std::string PartFileName(std::string_view name, std::string_view suffix) {
  const size_t room = kMaxFileName - 2 - suffix.size() - kPartEnd.size();
  if (name.size() > room) {
    size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name = name.substr(0, cut);
  }
  std::string part = ".";
  part.append(name).append(".").append(suffix).append(kPartEnd);
  return part;
}

bool IsPartFileName(std::string_view f) {
  const size_t min = 1 + 1 + 1 + kSuffix + kPartEnd.size();  // ".N.XXXXXX.part"
  if (f.size() < min || f[0] != '.' || !f.ends_with(kPartEnd)) return false;
  const std::string_view head = f.substr(0, f.size() - kPartEnd.size());
  const std::string_view suffix = head.substr(head.size() - kSuffix);
  for (char c : suffix)
    if (!IsSuffixChar(c)) return false;
  return head[head.size() - kSuffix - 1] == '.';
}

void RemoveLeftoverParts(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  const int fd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    if (!IsPartFileName(entry->d_name)) continue;
    struct stat st {};
    if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      ::unlinkat(fd, entry->d_name, 0);
  }
  ::closedir(dir);
}

}  // namespace fetch
