// Reading queue entries as URLs: character work, no case folding; the parts of an ftp URL that
// go into commands are percent-decoded.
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

// User, password and path decoded (RFC 1738 section 3.2.2); the local name is not.
struct FtpSplit {
  bool login_given = false;  // the remainder held an "@"
  std::string user_id;
  std::string password;
  bool has_path = false;   // false: "No file found in URL"
  std::string host;        // port included
  std::string path;        // after the first "/" after the host, relative to the login folder
  std::string local_name;  // LastPathSegment of the path as written
};
FtpSplit SplitFtpUrl(const std::string& url);  // url begins with "ftp://"

}  // namespace queue
