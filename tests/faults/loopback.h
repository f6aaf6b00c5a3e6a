// Tools of the fault tests beyond the shared loopback ones: a dialer that outlasts a full accept
// queue, a server that drops every connection at once, the event loop run to a condition, and
// folder snapshots.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "net/socket.h"

namespace faults {

// This process's listening socket on `port`, or -1.
int FindListeningSocket(uint16_t port);

// Connections waiting in a listening socket's accept queue (TCP_INFO of a listening socket).
int AcceptQueueLength(int listen_fd);

// How a connection that expects nothing more from its peer ends within `limit_ms`: closed by
// the peer (a reset counts), a byte that came instead, or still open.
enum class PeerEnd { kClosed, kBytes, kOpen };
PeerEnd WaitPeerEnd(int fd, int limit_ms);

// Accepts connections on 127.0.0.1 and closes each at once without a byte (reset: SO_LINGER
// 0). Stops and joins in its destructor.
class DroppingServer {
 public:
  explicit DroppingServer(bool reset = false);
  ~DroppingServer();
  DroppingServer(const DroppingServer&) = delete;
  DroppingServer& operator=(const DroppingServer&) = delete;
  uint16_t Port() const { return port_; }
  int Accepted() const { return accepted_; }

 private:
  net::Socket listener_;
  uint16_t port_ = 0;
  bool reset_;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

// Runs the event loop of the calling thread until `done` or `limit_ms`; returns done().
bool RunLoopUntil(const std::function<bool()>& done, int limit_ms);

// Every file and folder below `root` (relative path -> size, -1 for folders), without the
// subtree `skip` when it is given.
std::map<std::string, long long> Snapshot(const std::filesystem::path& root,
                                          const std::filesystem::path& skip = {});

int CountEntries(const char* proc_dir);  // entries of /proc/self/task or /proc/self/fd

}  // namespace faults
