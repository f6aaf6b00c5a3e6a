// Helpers shared by the FTP suites.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>

#include "tests/fixtures/temp_dir.h"

namespace ftptest {

// A temporary folder that is the current directory while it lives, as the download folder is.
class InTempDir : public fixtures::TempDir {
 public:
  InTempDir() : old_(std::filesystem::current_path()) { std::filesystem::current_path(Path()); }
  ~InTempDir() { std::filesystem::current_path(old_); }

 private:
  std::filesystem::path old_;
};

// A loopback port that was free a moment ago and has no listener now.
inline uint16_t ClosedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof sa;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
    throw std::runtime_error("no free port");
  ::close(fd);
  return ntohs(sa.sin_port);
}

}  // namespace ftptest
