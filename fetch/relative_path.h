// Resolving a relative-path reference such as "../sub/x.bin" against the path of the request it
// answers, as RFC 3986 section 5.2 does: merged with the base path's folder, dot segments
// removed. Pure.
#pragma once

#include <string>
#include <string_view>

namespace fetch {

// Whether `location` is a reference that starts with a dot segment: its text before the first
// "/" is "." or ".." (such a text is never a host name).
bool StartsWithDotSegment(std::string_view location);

// The absolute path (with the reference's query and fragment, untouched) that `reference`, a
// path that does not start with "/", names when read from `base_path` (a path that starts with
// "/"; its own query and fragment are ignored). Dot segments never climb above "/".
std::string ResolveRelativePath(std::string_view base_path, std::string_view reference);

// RFC 3986 section 5.2.4: "." and ".." segments removed from an absolute path.
std::string RemoveDotSegments(std::string_view path);

}  // namespace fetch
