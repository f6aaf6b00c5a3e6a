// The texts of the progress display of the transfer in work.
#pragma once

#include <cstdint>
#include <string>

namespace record {

// "12.3 MiB at 410 MiB/s" while the size is unknown (total 0), "4.1 of 50.0 MiB at 1.9 MiB/s"
// once it is known (received in the unit of the total): bytes received so far and the mean
// rate over `seconds` (no rate while `seconds` is not positive).
std::string ProgressFigures(uint64_t received, uint64_t total, double seconds);

// "<name>: " and ProgressFigures.
std::string ProgressText(const std::string& name, uint64_t received, uint64_t total,
                         double seconds);

// 1023 B, 1.5 KiB, 12.3 MiB, 410 MiB, 2.0 GiB: one decimal below 100 of the unit, none above.
std::string SizeText(double bytes);

}  // namespace record
