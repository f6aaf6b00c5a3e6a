#include "fetch/http_url.h"

#include <strings.h>

#include <algorithm>

#include "core/errors.h"
#include "core/str_to_int.h"
#include "fetch/ip_literal.h"
#include "fetch/uri_reference.h"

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

// Port and TLS by the scheme; a URL without a scheme keeps those of the request before it.
// After a TLS request only an explicit "http:" leaves TLS: a ':' in a path or a query
// ("/r?at=12:30") names no scheme, and reading one there would send the next request in the
// clear, to port 80.
void ReadScheme(std::string_view url, bool https, HttpTarget& t) {
  if (t.port == 0) t.port = 80;
  size_t colon = url.find(':');
  if (colon == std::string_view::npos) return;
  std::string_view scheme = url.substr(0, colon);
  if (t.tls && !IsUriScheme(scheme)) {
    t.port = 443;
    return;
  }
  const bool named_https = EqualsNoCase(scheme, "https");
  t.tls = named_https || (t.tls && !EqualsNoCase(scheme, "http"));
  if (t.tls && !https) throw core::Error("HTTP Secure Socket is not supported");
  t.port = named_https                      ? 443
           : EqualsNoCase(scheme, "ftp")    ? 21
           : EqualsNoCase(scheme, "gopher") ? 70
                                            : 80;
}

}  // namespace

HttpTarget ReadHttpUrl(std::string_view url, const std::string& host, int32_t port, bool tls,
                       bool https) {
  if (url.empty()) throw core::Error("Empty URL");
  HttpTarget t{host, port, {}, tls};
  ReadScheme(url, https, t);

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

  size_t colon = PortColon(host_part);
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
  const std::string base = std::string(request.tls ? "https://" : "http://") + request.host + ":" +
                           std::to_string(request.port) + request.path;
  const size_t first = location.find_first_not_of(" \t");
  const size_t last = location.find_last_not_of(" \t");
  const std::string_view reference =
      first == std::string::npos ? std::string_view()
                                 : std::string_view(location).substr(first, last - first + 1);
  UriParts target = SplitUriReference(ResolveUriReference(base, reference));
  // RFC 9112 section 3.2: a fragment names a part of the reply, and is never sent.
  target.fragment.reset();
  // A host without a path asks for the root ("http://o?q" is "http://o/?q").
  if (target.authority && target.path.empty()) target.path.assign(1, '/');
  return JoinUri(target);
}

}  // namespace fetch
