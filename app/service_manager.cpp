#include "app/service_manager.h"

#include <systemd/sd-daemon.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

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

void ServiceManager::Stopping() {
  sd_notify(0, "STOPPING=1");
}

}  // namespace app
