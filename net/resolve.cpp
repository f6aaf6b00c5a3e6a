#include "net/resolve.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#include "core/errors.h"
#include "core/thread_annotations.h"
#include "core/unique_fd.h"
#include "net/socket_error.h"

namespace net {
namespace {

// Shared between the caller and the lookup thread, so that either may finish first. The thread
// signals `done_fd` once `result` is set.
struct Lookup {
  core::UniqueFd done_fd;
  core::Mutex mutex;
  bool done GUARDED_BY(mutex) = false;
  std::vector<Address> result GUARDED_BY(mutex);
  bool shortage GUARDED_BY(mutex) = false;  // it failed for lack of memory or descriptors here
};

// The addresses of `family` (AF_UNSPEC: both) in the resolver's order. No AI_ADDRCONFIG: it
// would hide "::1" on a machine whose only IPv6 is the loopback.
std::vector<Address> LookUp(const std::string& host, int family, bool* shortage) {
  addrinfo hints{};
  hints.ai_family = family;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &list);
  *shortage = rc == EAI_MEMORY || (rc == EAI_SYSTEM && core::IsLocalShortage(errno));
  if (rc != 0 || !list) return {};
  std::vector<Address> found;
  for (addrinfo* ai = list; ai; ai = ai->ai_next) {
    if (std::optional<Address> a = Address::From(ai->ai_addr, ai->ai_addrlen)) {
      if (family == AF_UNSPEC || a->Family() == family) found.push_back(*a);
    }
  }
  freeaddrinfo(list);
  return found;
}

// What the lookup's thread needs; the thread owns it.
struct LookupStart {
  std::shared_ptr<Lookup> lookup;
  std::string host;
  int family;
};

void* RunLookup(void* arg) {
  const std::unique_ptr<LookupStart> start(static_cast<LookupStart*>(arg));
  bool shortage = false;
  std::vector<Address> result = LookUp(start->host, start->family, &shortage);
  Lookup& lookup = *start->lookup;
  core::MutexLock lock(lookup.mutex);
  lookup.result = std::move(result);
  lookup.shortage = shortage;
  lookup.done = true;
  const uint64_t one = 1;
  (void)!write(lookup.done_fd.Get(), &one, sizeof one);
  return nullptr;
}

// Starts the lookup on a thread of its own, left to end by itself; 0, or the error number when
// the system has no thread to give.
int StartLookup(std::shared_ptr<Lookup> lookup, const std::string& host, int family) {
  auto start = std::make_unique<LookupStart>(LookupStart{std::move(lookup), host, family});
  pthread_t thread;
  if (const int err = pthread_create(&thread, nullptr, RunLookup, start.get())) return err;
  (void)start.release();  // the thread owns it now
  pthread_detach(thread);
  return 0;
}

bool Done(Lookup& lookup) {
  core::MutexLock lock(lookup.mutex);
  return lookup.done;
}

// A name looked up on a helper thread while the caller waits in `waiter`.
std::vector<Address> LookUpAside(const std::string& host, int family, Waiter& waiter,
                                 AbortToken* abort) {
  if (host.empty() || host.find('\0') != std::string::npos) return {};
  if (abort && abort->Aborted()) throw ESockError(kWsaConnAborted);

  auto lookup = std::make_shared<Lookup>();
  lookup->done_fd.Reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!lookup->done_fd) throw core::ELocalShortage("no descriptor for the name lookup");
  if (const int err = StartLookup(lookup, host, family))
    throw core::ELocalShortage(std::string("no thread for the name lookup: ") + strerror(err));

  // The limit only bounds one sleep; the loop itself waits as long as the resolver takes. An
  // aborted lookup is left to finish on its thread, which holds what it needs.
  const int done_fd = lookup->done_fd.Get();
  while (!Done(*lookup)) {
    WaitThrough(abort, waiter, done_fd, POLLIN, Millis(60000));
    if (abort && abort->Aborted()) throw ESockError(kWsaConnAborted);
  }
  core::MutexLock lock(lookup->mutex);
  if (lookup->shortage) throw core::ELocalShortage("the name lookup of " + host + " ran short");
  return lookup->result;
}

}  // namespace

bool IsIpLiteral(const std::string& host) {
  return Address::Parse(host).has_value();
}

std::vector<Address> Resolve(const std::string& host, Waiter& waiter, AbortToken* abort) {
  if (std::optional<Address> literal = Address::Parse(host)) return {*literal};
  return LookUpAside(host, AF_UNSPEC, waiter, abort);
}

bool IsDottedIpv4(const std::string& host) {
  in_addr addr{};
  return inet_pton(AF_INET, host.c_str(), &addr) == 1;
}

std::optional<in_addr> ResolveIpv4(const std::string& host, Waiter& waiter, AbortToken* abort) {
  in_addr addr{};
  if (inet_pton(AF_INET, host.c_str(), &addr) == 1) return addr;
  const std::vector<Address> found = LookUpAside(host, AF_INET, waiter, abort);
  if (found.empty()) return std::nullopt;
  return found.front().Ipv4();
}

std::string ToDotted(in_addr addr) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &addr, text, sizeof text);
  return text;
}

}  // namespace net
