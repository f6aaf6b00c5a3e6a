// Reply headers in pieces, and URLs and redirect targets read by the client's rules.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/errors.h"
#include "fetch/http_reply.h"
#include "fetch/http_url.h"
#include "fetch/uri_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = data[0] % 64 + 1;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  fetch::ReplyHeader header;
  size_t at = 0;
  while (at < bytes.size() && header.GetState() == fetch::ReplyHeader::State::kMore) {
    std::string_view chunk = bytes.substr(at, piece);
    size_t used = header.Feed(chunk);
    if (used > chunk.size()) abort();
    at += used;
    if (used < chunk.size()) break;
  }
  if (header.GetState() == fetch::ReplyHeader::State::kMore) header.Finish();
  if (header.Location().size() > fetch::kMaxHeaderValue) abort();
  if (header.SetCookie().size() > fetch::kMaxHeaderValue) abort();

  for (const bool https : {false, true}) {
    try {
      const fetch::HttpTarget request{"host", 8080, "/a/b?c", https};
      std::string url = fetch::RedirectUrl(std::string(bytes), request);
      fetch::HttpTarget target = fetch::ReadHttpUrl(url, "host", 80, https, https);
      if (target.path.size() > fetch::kMaxHttpPath || target.path.empty()) abort();
      if (target.tls && !https) abort();
      const std::string_view path =
          std::string_view(target.path).substr(0, target.path.find_first_of("?#"));
      if (!fetch::SplitUriReference(bytes).scheme && (path.find("/../") != std::string_view::npos ||
                                                      path.find("/./") != std::string_view::npos))
        abort();  // a relative reference's dot segments never reach the request
    } catch (const core::Error&) {
    }
  }
  return 0;
}
