#include "fetch/http_url.h"

#include <strings.h>

#include "core/errors.h"
#include "core/str_to_int.h"
#include "fetch/relative_path.h"

namespace fetch {
namespace {

bool EqualsNoCase(std::string_view a, const char* b) {
  return a.size() == std::char_traits<char>::length(b) && strncasecmp(a.data(), b, a.size()) == 0;
}

// Position of the n-th "/" (1-based), or npos.
size_t NthSlash(std::string_view s, int n) {
  size_t pos = std::string_view::npos;
  for (int i = 0; i < n; ++i) {
    pos = s.find('/', pos == std::string_view::npos ? 0 : pos + 1);
    if (pos == std::string_view::npos) break;
  }
  return pos;
}

int32_t PortForScheme(std::string_view url, int32_t port) {
  if (port == 0) port = 80;
  size_t colon = url.find(':');
  if (colon == std::string_view::npos) return port;
  std::string_view scheme = url.substr(0, colon);
  if (EqualsNoCase(scheme, "https")) throw core::Error("HTTP Secure Socket is not supported");
  if (EqualsNoCase(scheme, "ftp")) return 21;
  if (EqualsNoCase(scheme, "gopher")) return 70;
  return 80;
}

}  // namespace

HttpTarget ReadHttpUrl(std::string_view url, const std::string& host, int32_t port) {
  if (url.empty()) throw core::Error("Empty URL");
  HttpTarget t{host, PortForScheme(url, port), {}};

  const bool has_slashes = url.find("//") != std::string_view::npos;
  std::string_view host_part;
  size_t path_start;
  if (has_slashes) {
    size_t second = NthSlash(url, 2);
    size_t third = NthSlash(url, 3);
    host_part = url.substr(
        second + 1, third == std::string_view::npos ? std::string_view::npos : third - second - 1);
    path_start = third;
  } else {
    path_start = url.find('/');
    if (path_start != 0) host_part = url.substr(0, path_start);
  }

  size_t colon = host_part.find(':');
  if (colon != std::string_view::npos) {
    std::string_view rest = host_part.substr(colon + 1);
    t.port = core::StrToInt(rest.substr(0, rest.find(':')));
    host_part = host_part.substr(0, colon);
  }
  if (!host_part.empty()) t.host = std::string(host_part);

  if (path_start == std::string_view::npos)
    t.path.assign(1, '/');  // not = "/": GCC 12 at -O2 warns falsely (-Wrestrict) on that form
  else
    t.path = std::string(url.substr(path_start, kMaxHttpPath));
  return t;
}

std::string RedirectUrl(const std::string& location, const HttpTarget& request) {
  if (StartsWithDotSegment(location))
    return "http://" + request.host + ":" + std::to_string(request.port) +
           ResolveRelativePath(request.path, location);
  if (location.find('/') != std::string::npos) return location;
  return "http://" + request.host + "/" + location;
}

}  // namespace fetch
