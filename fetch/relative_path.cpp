#include "fetch/relative_path.h"

namespace fetch {
namespace {

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// Drops the last segment of `out` and the "/" before it.
void DropLastSegment(std::string& out) {
  const size_t slash = out.rfind('/');
  out.erase(slash == std::string::npos ? 0 : slash);
}

}  // namespace

bool StartsWithDotSegment(std::string_view location) {
  const size_t slash = location.find('/');
  if (slash == std::string_view::npos) return false;
  const std::string_view first = location.substr(0, slash);
  return first == "." || first == "..";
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

std::string ResolveRelativePath(std::string_view base_path, std::string_view reference) {
  base_path = base_path.substr(0, base_path.find_first_of("?#"));
  const size_t folder_end = base_path.rfind('/');
  const size_t tail = reference.find_first_of("?#");
  std::string merged(base_path.substr(0, folder_end == std::string_view::npos ? 0 : folder_end));
  merged += '/';
  merged += reference.substr(0, tail);
  std::string resolved = RemoveDotSegments(merged);
  if (tail != std::string_view::npos) resolved += reference.substr(tail);
  return resolved;
}

}  // namespace fetch
