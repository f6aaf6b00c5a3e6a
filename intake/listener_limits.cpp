#include "intake/listener_limits.h"

#include <algorithm>

namespace intake {
namespace {

constexpr size_t kMostConnections = 1024;
constexpr size_t kMostPerAddress = 64;

size_t Quarter(rlim_t limit) {
  return limit == RLIM_INFINITY ? kMostConnections : static_cast<size_t>(limit / 4);
}

}  // namespace

ListenerLimits ListenerLimits::For(rlim_t open_files, rlim_t threads) {
  ListenerLimits limits;
  limits.connections =
      std::max<size_t>(1, std::min({kMostConnections, Quarter(open_files), Quarter(threads)}));
  limits.per_address = std::clamp<size_t>(limits.connections / 16, 1, kMostPerAddress);
  return limits;
}

ListenerLimits ListenerLimits::ForThisProcess() {
  rlimit files{RLIM_INFINITY, RLIM_INFINITY}, tasks{RLIM_INFINITY, RLIM_INFINITY};
  getrlimit(RLIMIT_NOFILE, &files);
  getrlimit(RLIMIT_NPROC, &tasks);
  return For(files.rlim_cur, tasks.rlim_cur);
}

}  // namespace intake
