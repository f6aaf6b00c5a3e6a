// How much of the process the message listener may take, and how long a connection may last.
// The listener keeps within these so that the fetchers, the name lookup, the settings writes
// and the window always find descriptors and threads.
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <cstddef>

namespace intake {

struct ListenerLimits {
  // Live connections at once; each holds one descriptor and one thread.
  size_t connections = 1024;
  // Live connections from one source address (never more than `connections`).
  size_t per_address = 64;
  // A whole message must have arrived within this time of the accept.
  std::chrono::milliseconds message_time{30000};
  // After the reply, the wait for the sender's close.
  std::chrono::milliseconds close_wait{120000};

  // The rule: the smallest of 1,024, a quarter of the open-files limit and, when the thread
  // limit (RLIMIT_NPROC) is finite, a quarter of it; at least 1. Three quarters of both stay
  // for the rest of the program. RLIM_INFINITY stands for no limit. One address may hold a
  // sixteenth of those, at least 1 and at most 64: so no few addresses fill the table.
  static ListenerLimits For(rlim_t open_files, rlim_t threads);
  // For the soft limits of this process as they stand now.
  static ListenerLimits ForThisProcess();
};

}  // namespace intake
