// Queue entries read as URLs: the split never yields a local name that holds a "/". (An FTP path
// may start with "/": written as %2F, or as an empty first segment.)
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
  return 0;
}
