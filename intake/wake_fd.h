// The eventfds by which the listener's threads wake one another: a write adds to the count, a
// read takes it all, so any number of wakes before the reader looks costs it one read.
#pragma once

#include <unistd.h>

#include <cstdint>

namespace intake {

inline void SignalWake(int fd) {
  const uint64_t one = 1;
  (void)!write(fd, &one, sizeof one);
}

inline void ClearWake(int fd) {
  uint64_t count;
  (void)!read(fd, &count, sizeof count);
}

}  // namespace intake
