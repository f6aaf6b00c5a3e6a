// Resolving a URI reference (a redirect's Location) against the URL of the request it answers,
// as a browser does: RFC 3986 section 5.2, strict parser, dot segments removed. Pure.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace fetch {

// The five parts of a URI reference (RFC 3986 appendix B); a part that is absent is nullopt,
// which differs from one that is present and empty ("http://h?" has an empty query).
struct UriParts {
  std::optional<std::string> scheme;
  std::optional<std::string> authority;
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

// RFC 3986 section 3.1: a letter, then letters, digits, "+", "-" and ".".
bool IsUriScheme(std::string_view text);

// Splits `reference`; a text before the first ":" counts as a scheme only when it is one and
// stands before any "/", "?" and "#".
UriParts SplitUriReference(std::string_view reference);

// The parts put back together (RFC 3986 section 5.3).
std::string JoinUri(const UriParts& parts);

// RFC 3986 section 5.2.4: "." and ".." segments removed from a path.
std::string RemoveDotSegments(std::string_view path);

// The target of `reference` read from `base`, an absolute URI (section 5.2.2).
std::string ResolveUriReference(std::string_view base, std::string_view reference);

}  // namespace fetch
