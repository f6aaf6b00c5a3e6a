#include "record/progress_text.h"

#include <cstdio>

namespace record {
namespace {

const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};

// The unit that SizeText gives `bytes`.
int UnitOf(double bytes) {
  int unit = 0;
  while (bytes >= 1024.0 && unit < 4) {
    bytes /= 1024.0;
    ++unit;
  }
  return unit;
}

// `bytes` as a number of `unit`, without the unit's name.
std::string Number(double bytes, int unit) {
  for (int i = 0; i < unit; ++i) bytes /= 1024.0;
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 || bytes >= 99.95 ? "%.0f" : "%.1f", bytes);
  return text;
}

}  // namespace

std::string SizeText(double bytes) {
  const int unit = UnitOf(bytes);
  return Number(bytes, unit) + " " + kUnits[unit];
}

std::string ProgressFigures(uint64_t received, uint64_t total, double seconds) {
  const auto got = static_cast<double>(received);
  std::string text;
  if (total > 0) {
    const int unit = UnitOf(static_cast<double>(total));
    text = Number(got, unit) + " of " + SizeText(static_cast<double>(total));
  } else {
    text = SizeText(got);
  }
  if (seconds > 0) text += " at " + SizeText(got / seconds) + "/s";
  return text;
}

std::string ProgressText(const std::string& name, uint64_t received, uint64_t total,
                         double seconds) {
  return name + ": " + ProgressFigures(received, total, seconds);
}

}  // namespace record
