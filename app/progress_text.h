// The one-line progress display of the transfer in work.
#pragma once

#include <cstdint>
#include <string>

namespace app {

// "<name>: 12.3 MiB at 410 MiB/s": bytes received so far and the mean rate over `seconds`
// (no rate while `seconds` is not positive).
std::string ProgressText(const std::string& name, uint64_t received, double seconds);

// The progress line while the program waits for the transfer to end before it quits: the notice,
// then `progress` when there is one.
std::string EndingText(const std::string& progress);

// 1023 B, 1.5 KiB, 12.3 MiB, 410 MiB, 2.0 GiB: one decimal below 100 of the unit, none above.
std::string SizeText(double bytes);

}  // namespace app
