#include "fetch/uri_reference.h"

#include <algorithm>

namespace fetch {
namespace {

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Drops the last segment of `out` and the "/" before it.
void DropLastSegment(std::string& out) {
  const size_t slash = out.rfind('/');
  out.erase(slash == std::string::npos ? 0 : slash);
}

// Section 5.2.3.
std::string MergePaths(const UriParts& base, std::string_view reference_path) {
  if (base.authority && base.path.empty()) return "/" + std::string(reference_path);
  const size_t slash = base.path.rfind('/');
  std::string merged = slash == std::string::npos ? "" : base.path.substr(0, slash + 1);
  merged += reference_path;
  return merged;
}

}  // namespace

bool IsUriScheme(std::string_view text) {
  if (text.empty() || !IsLetter(text[0])) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return IsLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
  });
}

UriParts SplitUriReference(std::string_view s) {
  UriParts parts;
  const size_t colon = s.find(':');
  if (colon != std::string_view::npos && colon < s.find_first_of("/?#") &&
      IsUriScheme(s.substr(0, colon))) {
    parts.scheme = std::string(s.substr(0, colon));
    s.remove_prefix(colon + 1);
  }
  if (const size_t hash = s.find('#'); hash != std::string_view::npos) {
    parts.fragment = std::string(s.substr(hash + 1));
    s = s.substr(0, hash);
  }
  if (const size_t mark = s.find('?'); mark != std::string_view::npos) {
    parts.query = std::string(s.substr(mark + 1));
    s = s.substr(0, mark);
  }
  if (StartsWith(s, "//")) {
    s.remove_prefix(2);
    const size_t slash = s.find('/');
    parts.authority = std::string(s.substr(0, slash));
    s = slash == std::string_view::npos ? std::string_view() : s.substr(slash);
  }
  parts.path = std::string(s);
  return parts;
}

std::string JoinUri(const UriParts& parts) {
  std::string out;
  if (parts.scheme) out += *parts.scheme + ":";
  if (parts.authority) out += "//" + *parts.authority;
  out += parts.path;
  if (parts.query) out += "?" + *parts.query;
  if (parts.fragment) out += "#" + *parts.fragment;
  return out;
}

std::string RemoveDotSegments(std::string_view in) {
  std::string out;
  while (!in.empty()) {
    if (StartsWith(in, "../")) {
      in.remove_prefix(3);
    } else if (StartsWith(in, "./") || StartsWith(in, "/./")) {
      in.remove_prefix(2);
    } else if (in == "/.") {
      in = "/";
    } else if (StartsWith(in, "/../")) {
      in.remove_prefix(3);
      DropLastSegment(out);
    } else if (in == "/..") {
      in = "/";
      DropLastSegment(out);
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      const size_t end = in.find('/', 1);
      out.append(in.substr(0, end));
      in.remove_prefix(end == std::string_view::npos ? in.size() : end);
    }
  }
  return out;
}

std::string ResolveUriReference(std::string_view base_text, std::string_view reference) {
  const UriParts base = SplitUriReference(base_text);
  const UriParts ref = SplitUriReference(reference);
  UriParts target;
  target.fragment = ref.fragment;
  if (ref.scheme) {
    target = ref;
    target.path = RemoveDotSegments(ref.path);
    return JoinUri(target);
  }
  target.scheme = base.scheme;
  if (ref.authority) {
    target.authority = ref.authority;
    target.path = RemoveDotSegments(ref.path);
    target.query = ref.query;
  } else {
    target.authority = base.authority;
    if (ref.path.empty()) {
      target.path = base.path;
      target.query = ref.query ? ref.query : base.query;
    } else {
      const std::string path = StartsWith(ref.path, "/") ? ref.path : MergePaths(base, ref.path);
      target.path = RemoveDotSegments(path);
      target.query = ref.query;
    }
  }
  return JoinUri(target);
}

}  // namespace fetch
