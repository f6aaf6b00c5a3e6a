#include "app/service_manager.h"

#include <systemd/sd-daemon.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <utility>

namespace app {

ServiceManager::ServiceManager() {
  uint64_t usec = 0;
  if (sd_watchdog_enabled(0, &usec) <= 0 || usec == 0) return;
  watchdog_.setInterval(std::chrono::milliseconds(std::max<uint64_t>(usec / 2000, 1)));
  connect(&watchdog_, &QTimer::timeout, this, [] { sd_notify(0, "WATCHDOG=1"); });
  watchdog_.start();
}

ServiceManager::~ServiceManager() = default;

void ServiceManager::Ready() {
  if (ready_) return;
  ready_ = true;
  sd_notify(0, "READY=1");
}

void ServiceManager::Reloading() {
  // Before the first READY=1 the manager still waits for the start: nothing to tell.
  if (!ready_) return;
  reloading_ = true;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const uint64_t usec = static_cast<uint64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
  sd_notifyf(0, "RELOADING=1\nMONOTONIC_USEC=%" PRIu64, usec);
}

void ServiceManager::Reloaded() {
  if (!std::exchange(reloading_, false)) return;
  sd_notify(0, "READY=1");
}

void ServiceManager::Stopping() {
  sd_notify(0, "STOPPING=1");
}

}  // namespace app
