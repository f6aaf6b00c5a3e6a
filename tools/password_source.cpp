#include "tools/password_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/fd_io.h"
#include "tools/escape.h"
#include "tools/terminal_prompt.h"

namespace tools {
namespace {

constexpr size_t kMostRead = 64 * 1024;  // far beyond any password a message can carry

PasswordResult Refused(const std::string& why) {
  return {"", why};
}

// Up to the first line end (or kMostRead bytes); false on a read error.
bool ReadFirstLine(int fd, std::string& line, bool& empty_file) {
  char buf[4096];
  empty_file = true;
  while (line.size() < kMostRead) {
    const ssize_t n = core::ReadSome(fd, buf, sizeof buf);
    if (n < 0) return false;
    if (n == 0) break;
    empty_file = false;
    const char* end = static_cast<const char*>(std::memchr(buf, '\n', static_cast<size_t>(n)));
    line.append(buf, end ? static_cast<size_t>(end - buf) : static_cast<size_t>(n));
    if (end) break;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

// The first line of `path` without its line end; a refusal for a folder, an unreadable or empty
// file and an empty first line.
PasswordResult PasswordFromFile(const std::string& path) {
  const std::string name = "the password file " + Escaped(path);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return Refused("cannot read " + name + ": " + std::strerror(errno));
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    return Refused(name + " is a folder");
  }
  std::string line;
  bool empty_file = true;
  const bool read_ok = ReadFirstLine(fd, line, empty_file);
  const int err = errno;
  close(fd);
  if (!read_ok) return Refused("cannot read " + name + ": " + std::strerror(err));
  if (empty_file) return Refused(name + " is empty");
  if (line.empty()) return Refused("the first line of " + name + " is empty");
  return {line, ""};
}

}  // namespace

PasswordResult TakePassword(const PasswordChoice& choice) {
  if (choice.file) return PasswordFromFile(*choice.file);
  if (choice.empty) return {"", ""};
  if (const char* env = std::getenv("SKELMER_PASSWORD")) {
    if (*env == '\0')
      return Refused(
          "SKELMER_PASSWORD is set but empty; give --empty-password to send an empty"
          " password");
    return {env, ""};
  }
  const std::optional<std::string> typed = AskOnTerminal("Password: ");
  if (!typed)
    return Refused(
        "no password: there is no terminal to ask on; give --password-file,"
        " SKELMER_PASSWORD or --empty-password");
  if (typed->empty())
    return Refused("no password was typed; give --empty-password to send an empty password");
  return {*typed, ""};
}

}  // namespace tools
