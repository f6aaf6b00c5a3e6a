#include "net/resolve.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "net/event_pump.h"

namespace net {
namespace {

// Shared between the caller and the lookup thread, so that either may finish first.
struct Lookup {
  std::mutex mutex;
  std::condition_variable done_cv;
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

}  // namespace

bool IsDottedIpv4(const std::string& host) {
  in_addr addr{};
  return inet_pton(AF_INET, host.c_str(), &addr) == 1;
}

std::optional<in_addr> ResolveIpv4(const std::string& host) {
  in_addr addr{};
  if (inet_pton(AF_INET, host.c_str(), &addr) == 1) return addr;
  if (host.empty() || host.find('\0') != std::string::npos) return std::nullopt;

  auto lookup = std::make_shared<Lookup>();
  try {
    std::thread([lookup, host] {
      auto result = LookUp(host);
      std::lock_guard lock(lookup->mutex);
      lookup->result = result;
      lookup->done = true;
      lookup->done_cv.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return std::nullopt;  // no thread to look up with: a failed lookup
  }

  // The resolver has no time limit of its own; the pump keeps the window live meanwhile.
  std::unique_lock lock(lookup->mutex);
  while (!lookup->done) {
    if (lookup->done_cv.wait_for(lock, std::chrono::milliseconds(2), [&] { return lookup->done; }))
      break;
    lock.unlock();
    PumpEvents();
    lock.lock();
  }
  return lookup->result;
}

std::string ToDotted(in_addr addr) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &addr, text, sizeof text);
  return text;
}

}  // namespace net
