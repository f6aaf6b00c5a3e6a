// Reading queue entries as URLs: plain character work, no decoding, no case folding.
#pragma once

#include <string>

namespace queue {

// The text before "://" when "://" starts at character 2, 3, 4 or 5 (counting from 1).
std::string UrlScheme(const std::string& s);

// The text after the last "/"; s itself without "/"; empty when s ends with "/".
std::string LastPathSegment(const std::string& s);

struct HttpSplit {
  bool has_path = false;  // false: "No file found in URL"
  std::string host;       // up to the first "/" of the remainder, port included
  std::string body;       // LastPathSegment of the remainder
};
HttpSplit SplitHttpUrl(const std::string& url);   // url begins with "http://"
HttpSplit SplitHttpsUrl(const std::string& url);  // url begins with "https://"

// Whether s begins with "https://", letter case counting as for http.
bool IsHttpsUrl(const std::string& s);

struct FtpSplit {
  bool login_given = false;  // the remainder held an "@"
  std::string user_id;
  std::string password;
  bool has_path = false;  // false: "No file found in URL"
  std::string host;
  std::string path;        // from the first "/" after the host, that "/" included
  std::string local_name;  // LastPathSegment of path
};
FtpSplit SplitFtpUrl(const std::string& url);  // url begins with "ftp://"

}  // namespace queue
