// Small loopback tools for the fault tests: a message sender, a server that drops every
// connection at once, the event loop run to a condition, and folder snapshots.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>

namespace faults {

sockaddr_in Loopback(uint16_t port);

// A connected blocking loopback socket, or -1.
int ConnectLoopback(uint16_t port);

// A connected blocking loopback socket, or -1 after `limit_ms`. A connect that has not
// completed within `attempt_ms` (its SYN dropped by a full accept queue, which the system would
// retry only after a second) is given up and made again; `retries` counts those.
int DialLoopback(uint16_t port, int attempt_ms, int limit_ms, std::atomic<int>* retries);

// This process's listening socket on `port`, or -1.
int FindListeningSocket(uint16_t port);

// Connections waiting in a listening socket's accept queue (TCP_INFO of a listening socket).
int AcceptQueueLength(int listen_fd);

// A port that nothing listens on right now.
uint16_t ClosedPort();

bool SendAll(int fd, const std::string& bytes);

// Reads until `count` bytes, the peer's close or `limit_ms` without a byte.
std::string ReceiveUpTo(int fd, size_t count, int limit_ms);

// How a connection that expects nothing more from its peer ends within `limit_ms`: closed by
// the peer (a reset counts), a byte that came instead, or still open.
enum class PeerEnd { kClosed, kBytes, kOpen };
PeerEnd WaitPeerEnd(int fd, int limit_ms);

// A length field as a sender writes it: the number right-aligned in four characters.
std::string LengthField(size_t n);
std::string Message(const std::string& from, const std::string& msg);

// One message on its own connection, the way a sender does it; the listener's reply.
std::string SendMessage(uint16_t port, const std::string& from, const std::string& msg);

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
  int fd_ = -1;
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
