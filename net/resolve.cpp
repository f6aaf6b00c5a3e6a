#include "net/resolve.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/unique_fd.h"

namespace net {
namespace {

// Shared between the caller and the lookup thread, so that either may finish first. The thread
// signals `done_fd` once `result` is set.
struct Lookup {
  core::UniqueFd done_fd;
  std::mutex mutex;
  bool done = false;
  std::optional<in_addr> result;
};

std::optional<in_addr> LookUp(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || !list) return std::nullopt;
  std::optional<in_addr> found;
  for (addrinfo* ai = list; ai; ai = ai->ai_next) {
    if (ai->ai_family == AF_INET && ai->ai_addr) {
      found = reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr;
      break;
    }
  }
  freeaddrinfo(list);
  return found;
}

bool Done(Lookup& lookup) {
  std::lock_guard lock(lookup.mutex);
  return lookup.done;
}

}  // namespace

bool IsDottedIpv4(const std::string& host) {
  in_addr addr{};
  return inet_pton(AF_INET, host.c_str(), &addr) == 1;
}

std::optional<in_addr> ResolveIpv4(const std::string& host, Waiter& waiter) {
  in_addr addr{};
  if (inet_pton(AF_INET, host.c_str(), &addr) == 1) return addr;
  if (host.empty() || host.find('\0') != std::string::npos) return std::nullopt;

  auto lookup = std::make_shared<Lookup>();
  lookup->done_fd.reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!lookup->done_fd) return std::nullopt;  // nothing to wait on: a failed lookup
  try {
    std::thread([lookup, host] {
      auto result = LookUp(host);
      std::lock_guard lock(lookup->mutex);
      lookup->result = result;
      lookup->done = true;
      const uint64_t one = 1;
      (void)!write(lookup->done_fd.get(), &one, sizeof one);
    }).detach();
  } catch (const std::system_error&) {
    return std::nullopt;  // no thread to look up with: a failed lookup
  }

  // The limit only bounds one sleep; the loop itself waits as long as the resolver takes.
  while (!Done(*lookup)) waiter.Wait(lookup->done_fd.get(), POLLIN, Millis(60000));
  std::lock_guard lock(lookup->mutex);
  return lookup->result;
}

std::string ToDotted(in_addr addr) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &addr, text, sizeof text);
  return text;
}

}  // namespace net
