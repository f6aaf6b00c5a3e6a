#include "app/progress_text.h"

#include <cstdio>

namespace app {

std::string SizeText(double bytes) {
  static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  int unit = 0;
  while (bytes >= 1024.0 && unit < 4) {
    bytes /= 1024.0;
    ++unit;
  }
  char text[32];
  if (unit == 0 || bytes >= 99.95)
    std::snprintf(text, sizeof text, "%.0f %s", bytes, kUnits[unit]);
  else
    std::snprintf(text, sizeof text, "%.1f %s", bytes, kUnits[unit]);
  return text;
}

std::string ProgressText(const std::string& name, uint64_t received, double seconds) {
  std::string text = name + ": " + SizeText(static_cast<double>(received));
  if (seconds > 0) text += " at " + SizeText(static_cast<double>(received) / seconds) + "/s";
  return text;
}

std::string EndingText(const std::string& progress) {
  std::string text = "Ends when this transfer has finished (close again to end it now)";
  return progress.empty() ? text : text + " - " + progress;
}

}  // namespace app
