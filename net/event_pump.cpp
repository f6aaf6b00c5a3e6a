#include "net/event_pump.h"

#include <utility>

namespace net {
namespace {

EventPump& Pump() {
  static EventPump pump;
  return pump;
}

}  // namespace

void SetEventPump(EventPump pump) {
  Pump() = std::move(pump);
}

void PumpEvents() {
  if (Pump()) Pump()();
}

}  // namespace net
