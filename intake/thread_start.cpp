#include "intake/thread_start.h"

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <memory>
#include <new>
#include <utility>

namespace intake {
namespace {

constexpr size_t kThreadStack = 256 * 1024;

// Every signal blocked for one scope; the mask before comes back at its end, however it ends.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &saved_);
  }
  ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t saved_{};
};

void* Run(void* p) {
  const std::unique_ptr<std::function<void()>> run(static_cast<std::function<void()>*>(p));
  (*run)();
  return nullptr;
}

// The attributes for one start, released with it.
class Attributes {
 public:
  Attributes() : ok_(pthread_attr_init(&attr_) == 0) {
    if (!ok_) return;
    pthread_attr_setstacksize(&attr_, kThreadStack);
    pthread_attr_setdetachstate(&attr_, PTHREAD_CREATE_DETACHED);
  }
  ~Attributes() {
    if (ok_) pthread_attr_destroy(&attr_);
  }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
  bool ok() const { return ok_; }
  const pthread_attr_t* get() const { return &attr_; }

 private:
  pthread_attr_t attr_{};
  bool ok_;
};

}  // namespace

int StartThread(std::function<void()> run) noexcept {
  std::unique_ptr<std::function<void()>> owned(new (std::nothrow)
                                                   std::function<void()>(std::move(run)));
  if (!owned) return ENOMEM;
  const Attributes attributes;
  if (!attributes.ok()) return ENOMEM;
  const SignalsBlocked blocked;  // the new thread inherits the mask
  pthread_t tid;
  const int failed = pthread_create(&tid, attributes.get(), Run, owned.get());
  if (failed != 0) return failed;
  (void)owned.release();  // the thread owns it now
  return 0;
}

}  // namespace intake
