// Clang's thread-safety annotations, so that -Wthread-safety checks which lock guards what.
// Other compilers see nothing.
#pragma once

#include <mutex>

#if defined(__clang__)
#define SKELMER_TSA(x) __attribute__((x))
#else
#define SKELMER_TSA(x)
#endif

#define CAPABILITY(name) SKELMER_TSA(capability(name))
#define SCOPED_CAPABILITY SKELMER_TSA(scoped_lockable)
#define GUARDED_BY(m) SKELMER_TSA(guarded_by(m))
#define PT_GUARDED_BY(m) SKELMER_TSA(pt_guarded_by(m))
#define REQUIRES(...) SKELMER_TSA(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) SKELMER_TSA(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) SKELMER_TSA(acquire_capability(__VA_ARGS__))
#define RELEASE(...) SKELMER_TSA(release_capability(__VA_ARGS__))

namespace core {

// std::mutex as a capability the analysis knows. libstdc++'s own mutex carries no annotation.
class CAPABILITY("mutex") Mutex {
 public:
  void lock() ACQUIRE() { m_.lock(); }
  void unlock() RELEASE() { m_.unlock(); }
  std::mutex& native() { return m_; }

 private:
  std::mutex m_;
};

// Holds a Mutex for one scope.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& m) ACQUIRE(m) : m_(m) { m_.lock(); }
  ~MutexLock() RELEASE() { m_.unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& m_;
};

}  // namespace core
