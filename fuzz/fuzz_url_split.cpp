// Queue entries read as URLs: the split never yields a local name that holds a "/".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "queue/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string entry(reinterpret_cast<const char*>(data), size);
  queue::UrlScheme(entry);
  if (queue::LastPathSegment(entry).find('/') != std::string::npos) abort();
  auto http = queue::SplitHttpUrl("http://" + entry);
  if (http.body.find('/') != std::string::npos || http.host.find('/') != std::string::npos) abort();
  auto ftp = queue::SplitFtpUrl("ftp://" + entry);
  if (ftp.local_name.find('/') != std::string::npos) abort();
  if (ftp.has_path && (ftp.path.empty() || ftp.path[0] != '/')) abort();
  return 0;
}
