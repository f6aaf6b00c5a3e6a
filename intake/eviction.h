// Which live connection the listener closes when a new one needs its place. Pure: the caller
// passes what it knows of each live connection.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "intake/connection_stage.h"

namespace intake {

struct LiveConnection {
  std::string_view address;  // the sender's address
  Stage stage;
  std::chrono::steady_clock::time_point since;  // ConnectionStage::Since
};

// The index in `live` to close, only among those from `address` when it is given: the
// connection that has waited longest for its sender's close after the reply; else the oldest
// that has not sent a byte; else the one whose last byte came longest ago. So a sender that
// keeps sending goes only when every other connection delivers or sends too. Never one that
// delivers a complete message or is closing already: nullopt when only such are left.
std::optional<size_t> ChooseToClose(std::span<const LiveConnection> live,
                                    std::optional<std::string_view> address = std::nullopt);

}  // namespace intake
