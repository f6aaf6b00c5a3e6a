#include "app/default_folder.h"

#include <unistd.h>

#include <climits>

namespace app {

std::string DefaultDownloadFolder(const std::string& program_file) {
  const std::string::size_type slash = program_file.rfind('/');
  if (slash == std::string::npos) return {};
  std::string folder = program_file.substr(0, slash + 1);
  if (folder.size() > 1 && folder[folder.size() - 2] != '/') folder.pop_back();
  return folder;
}

std::string ProgramFileName() {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) return {};
  return std::string(buffer, static_cast<size_t>(n));
}

}  // namespace app
