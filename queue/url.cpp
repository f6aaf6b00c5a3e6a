#include "queue/url.h"

#include "fetch/percent_coding.h"

namespace queue {
namespace {

// The text from `skip` characters on; empty when the text is shorter.
std::string After(const std::string& s, size_t skip) {
  return s.size() > skip ? s.substr(skip) : std::string();
}

// The split of an http or https URL whose remainder starts after `skip` characters.
HttpSplit SplitAfter(const std::string& url, size_t skip) {
  const std::string remainder = After(url, skip);
  HttpSplit split;
  const size_t slash = remainder.find('/');
  if (slash == std::string::npos) return split;
  split.has_path = true;
  split.host = remainder.substr(0, slash);
  split.body = LastPathSegment(remainder);
  return split;
}

}  // namespace

std::string UrlScheme(const std::string& s) {
  // "://" may start at the second to the fifth character: schemes of one to four characters.
  for (size_t start = 1; start <= 4; ++start) {
    if (s.size() >= start + 3 && s.compare(start, 3, "://") == 0) return s.substr(0, start);
  }
  return {};
}

std::string LastPathSegment(const std::string& s) {
  const size_t slash = s.rfind('/');
  return slash == std::string::npos ? s : s.substr(slash + 1);
}

HttpSplit SplitHttpUrl(const std::string& url) {
  return SplitAfter(url, 7);  // past "http://"
}

HttpSplit SplitHttpsUrl(const std::string& url) {
  return SplitAfter(url, 8);  // past "https://"
}

bool IsHttpsUrl(const std::string& s) {
  return s.compare(0, 8, "https://") == 0;
}

FtpSplit SplitFtpUrl(const std::string& url) {
  std::string remainder = After(url, 6);  // past "ftp://"
  FtpSplit split;
  const size_t at = remainder.find('@');
  if (at != std::string::npos) {
    split.login_given = true;
    // The ":" is looked for in the whole remainder, so one after the "@" still cuts the user
    // name, and the password is then empty.
    size_t colon = remainder.find(':');
    // A host written as a bracketed IPv6 literal holds colons of its own: they cut no user name.
    if (colon > at && remainder.compare(at + 1, 1, "[") == 0) colon = std::string::npos;
    if (colon == std::string::npos) {
      split.user_id = fetch::PercentDecode(remainder.substr(0, at));
    } else {
      split.user_id = fetch::PercentDecode(remainder.substr(0, colon));
      if (colon < at)
        split.password = fetch::PercentDecode(remainder.substr(colon + 1, at - colon - 1));
    }
    remainder.erase(0, at + 1);
  }
  const size_t slash = remainder.find('/');
  if (slash == std::string::npos) return split;
  split.has_path = true;
  split.host = remainder.substr(0, slash);
  // The "/" after the host only ends it: the path starts in the login folder, and "%2F" makes
  // it absolute.
  split.path = fetch::PercentDecode(remainder.substr(slash + 1));
  split.local_name = LastPathSegment(remainder.substr(slash));
  return split;
}

}  // namespace queue
