#include "app/record_text.h"

#include <cstdint>
#include <cstdio>
#include <optional>

#include "core/hidden_code_points.h"
#include "core/text_cap.h"
#include "core/utf8.h"

namespace app {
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

void AppendHex(std::string& out, unsigned char b) {
  char hex[5];
  std::snprintf(hex, sizeof hex, "\\x%02X", b);
  out += hex;
}

bool ShownEscaped(char32_t c) {
  return (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029;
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
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b == '\\') {
      out += "\\\\";
      ++i;
    } else if (b < 0x20 || b == 0x7F) {
      AppendHex(out, b);
      ++i;
    } else if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
    } else if (const size_t len = core::Utf8SequenceLength(text, i); len == 0) {
      AppendHex(out, b);
      ++i;
    } else {
      if (ShownEscaped(core::DecodeUtf8At(text, i, len))) {
        for (size_t k = 0; k < len; ++k) AppendHex(out, static_cast<unsigned char>(text[i + k]));
      } else {
        out.append(text.substr(i, len));
      }
      i += len;
    }
  }
  return out;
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
  if (query != std::string_view::npos) ReplaceAll(out, url.substr(query + 1), "...");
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

}  // namespace app
