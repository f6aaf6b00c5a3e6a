#include "record/record_text.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "core/record_escape.h"
#include "core/text_cap.h"

namespace record {
namespace {

// Where the user part of `url` may begin: after "scheme://" when that comes before any "/",
// "?", "#" or "@", else at the start.
size_t AuthorityStart(std::string_view url) {
  const size_t sep = url.find("://");
  if (sep == std::string_view::npos) return 0;
  const size_t first = url.find_first_of("/?#@");
  return first >= sep ? sep + 3 : 0;
}

// The password of the user part, [begin, end); nullopt when the URL has none.
struct Span {
  size_t begin = 0;
  size_t end = 0;
};
std::optional<Span> PasswordSpan(std::string_view url) {
  const size_t start = AuthorityStart(url);
  const size_t at = url.rfind('@');
  if (at == std::string_view::npos || at < start) return std::nullopt;
  const size_t colon = url.find(':', start);
  if (colon >= at) return std::nullopt;
  return Span{colon + 1, at};
}

// Where the query or fragment begins ("?" or "#"), counted in `url`; npos when none.
size_t QueryStart(std::string_view url) {
  return url.find_first_of("?#", AuthorityStart(url));
}

bool IsSchemeChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '.';
}

// The values of a query's "name=value" pairs ("&" or ";" between them), the fragment's too.
std::vector<std::string_view> QueryValues(std::string_view query) {
  std::vector<std::string_view> values;
  for (size_t at = 0; at <= query.size();) {
    size_t end = query.find_first_of("&;#", at);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view pair = query.substr(at, end - at);
    const size_t eq = pair.find('=');
    values.push_back(eq == std::string_view::npos ? pair : pair.substr(eq + 1));
    at = end + 1;
  }
  return values;
}

void ReplaceAll(std::string& text, std::string_view what, std::string_view with) {
  if (what.empty()) return;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at)) {
    text.replace(at, what.size(), with);
    at += with.size();
  }
}

}  // namespace

std::string EscapeOutside(std::string_view text) {
  return core::CapCharacters(EscapeWhole(text), kRecordTextLimit);
}

std::string EscapeWhole(std::string_view text) {
  return core::EscapeForRecord(text, true);
}

std::string RedactUrl(std::string_view url) {
  std::string out(url);
  if (const std::optional<Span> password = PasswordSpan(url))
    out.replace(password->begin, password->end - password->begin, "***");
  const size_t query = QueryStart(out);
  if (query != std::string::npos) out = out.substr(0, query + 1) + "...";
  return out;
}

std::string HideUrlSecrets(std::string_view text, std::string_view url) {
  std::string out(text);
  if (const std::optional<Span> password = PasswordSpan(url))
    ReplaceAll(out, url.substr(password->begin, password->end - password->begin), "***");
  const size_t query = QueryStart(url);
  if (query == std::string_view::npos) return out;
  ReplaceAll(out, url.substr(query + 1), "...");
  for (std::string_view value : QueryValues(url.substr(query + 1)))
    if (value.size() >= kHiddenValueMin) ReplaceAll(out, value, "***");
  return out;
}

std::string RedactUrlsIn(std::string_view text) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t sep = text.find("://", at);
    if (sep == std::string_view::npos) break;
    size_t begin = sep;
    while (begin > at && IsSchemeChar(text[begin - 1])) --begin;
    size_t end = text.find_first_of(" \t", sep);
    if (end == std::string_view::npos) end = text.size();
    out.append(text.substr(at, begin - at));
    out += begin == sep ? std::string(text.substr(sep, end - sep))
                        : RedactUrl(text.substr(begin, end - begin));
    at = end;
  }
  out.append(text.substr(std::min(at, text.size())));
  return out;
}

std::string UrlForRecord(std::string_view url) {
  return EscapeOutside(RedactUrl(url));
}

std::string SecondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, seconds >= 99.95 ? "%.0f s" : "%.1f s", seconds);
  return text;
}

}  // namespace record
