// Any settings file: reads fall back or return bounded values, never crash.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "settings/ini_file.h"
#include "settings/ini_line.h"
#include "settings/main_settings.h"

namespace {

const std::string& FilePath() {
  static const std::string path = [] {
    char templ[] = "/tmp/skelmer-fuzz-XXXXXX";
    int fd = mkstemp(templ);
    if (fd < 0) abort();
    close(fd);
    return std::string(templ);
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    settings::ParseIniLine(std::string_view(text).substr(start, end - start));
    start = end + 1;
  }

  FILE* f = fopen(FilePath().c_str(), "wb");
  if (!f) abort();
  fwrite(data, 1, size, f);
  fclose(f);
  settings::IniFile ini(FilePath());
  for (const char* key : {settings::kPortKey, settings::kPasswordKey, settings::kDownloadToKey}) {
    if (ini.ReadString(settings::kMainSection, key, "").size() > settings::kMaxValueLength) abort();
    ini.ReadInteger("main", key, settings::kDefaultPort);  // names match in any case
  }
  return 0;
}
