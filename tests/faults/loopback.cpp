#include "tests/faults/loopback.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <cerrno>
#include <cstdlib>

#include "tests/fixtures/loopback.h"

namespace faults {

namespace fs = std::filesystem;

int FindListeningSocket(uint16_t port) {
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return -1;
  int found = -1;
  while (dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    const int fd = std::atoi(e->d_name);
    int listening = 0;
    socklen_t len = sizeof listening;
    sockaddr_storage addr{};
    socklen_t addr_len = sizeof addr;
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) != 0 || !listening ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &addr_len) != 0)
      continue;
    // The one that takes IPv4 connections: an IPv4 socket, or one IPv6 socket for both.
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&addr);
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&addr);
    if ((addr.ss_family == AF_INET && ntohs(v4->sin_port) == port) ||
        (addr.ss_family == AF_INET6 && ntohs(v6->sin6_port) == port &&
         IN6_IS_ADDR_UNSPECIFIED(&v6->sin6_addr)))
      found = fd;
  }
  ::closedir(dir);
  return found;
}

int AcceptQueueLength(int listen_fd) {
  tcp_info info{};
  socklen_t len = sizeof info;
  if (::getsockopt(listen_fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0) return -1;
  return static_cast<int>(info.tcpi_unacked);
}

PeerEnd WaitPeerEnd(int fd, int limit_ms) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, limit_ms) <= 0) return PeerEnd::kOpen;
  char byte;
  return ::recv(fd, &byte, 1, 0) > 0 ? PeerEnd::kBytes : PeerEnd::kClosed;
}

DroppingServer::DroppingServer(bool reset) : reset_(reset) {
  listener_ = fixtures::ListenOnLoopback(0, 8, &port_);
  thread_ = std::thread([this] {
    while (!stop_) {
      pollfd p{listener_.Fd(), POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int c = fixtures::TakeConnection(listener_);
      if (c < 0) continue;
      ++accepted_;
      if (reset_) {
        linger lg{1, 0};
        ::setsockopt(c, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
      }
      ::close(c);
    }
  });
}

DroppingServer::~DroppingServer() {
  stop_ = true;
  thread_.join();
}

bool RunLoopUntil(const std::function<bool()>& done, int limit_ms) {
  if (done()) return true;
  QEventLoop loop;
  QTimer check;
  QTimer limit;
  limit.setSingleShot(true);
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  QObject::connect(&limit, &QTimer::timeout, &loop, [&] { loop.quit(); });
  check.start(5);
  limit.start(limit_ms);
  loop.exec();
  return done();
}

std::map<std::string, long long> Snapshot(const fs::path& root, const fs::path& skip) {
  std::map<std::string, long long> entries;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (!skip.empty() && it->path() == skip) {
      it.disable_recursion_pending();
      continue;
    }
    const std::string rel = fs::relative(it->path(), root).string();
    entries[rel] = it->is_directory() ? -1 : static_cast<long long>(it->file_size(ec));
  }
  return entries;
}

int CountEntries(const char* proc_dir) {
  DIR* dir = ::opendir(proc_dir);
  if (!dir) return -1;
  int count = 0;
  while (dirent* e = ::readdir(dir)) {
    if (e->d_name[0] != '.') ++count;
  }
  ::closedir(dir);
  return count - (std::string(proc_dir) == "/proc/self/fd" ? 1 : 0);  // the listing's own
}

}  // namespace faults
