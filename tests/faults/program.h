// The built program run headless as a child process, with settings, home and download folder
// in a test's own folder, under resource limits of the test's choice.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <string>

#include "tests/fixtures/temp_dir.h"

namespace faults {

struct ProgramLimits {
  rlim_t open_files = 0;  // soft and hard RLIMIT_NOFILE; 0: unchanged
  // RLIMIT_NPROC above what the unprivileged user runs already; 0: unchanged. The system holds
  // no root process to it, so the program then runs as that user (the caller must be root).
  rlim_t threads = 0;
};

class Program {
 public:
  static constexpr uid_t kUnprivileged = 65534;

  // Writes `ini` as the settings file below `dir` (home/config/Skelmer.ini), makes dir/dl, and
  // starts the program with its standard error in dir/stderr.txt.
  Program(const fixtures::TempDir& dir, const std::string& ini, const ProgramLimits& limits = {});
  // SIGTERM, then SIGKILL after five seconds.
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  pid_t Pid() const { return pid_; }
  bool Running() const;
  int Threads() const;
  int Descriptors() const;
  std::string StandardError() const;

 private:
  const fixtures::TempDir& dir_;
  pid_t pid_ = -1;
  mutable bool ended_ = false;  // reaped: the number may belong to another process now
};

// Polls `pred` every 20 ms until it holds or `limit` passes; returns pred().
template <typename Pred>
bool WaitUntil(Pred pred, std::chrono::milliseconds limit);

}  // namespace faults

#include <thread>

template <typename Pred>
bool faults::WaitUntil(Pred pred, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!pred() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return pred();
}
