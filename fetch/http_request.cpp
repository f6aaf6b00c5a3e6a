#include "fetch/http_request.h"

namespace fetch {

std::string BuildHttpRequest(const HttpRequestInfo& info) {
  std::string r;
  r.reserve(512 + info.path.size() + info.cookie.size());
  r += "GET " + info.path + " HTTP/1.0\r\n";
  if (!info.host.empty()) {
    r += "Host: " + info.host;
    if (info.port != 80) r += ":" + std::to_string(info.port);
    r += "\r\n";
  }
  r += "Accept: www/source, text/html, video/mpeg, image/jpeg, image/x-tiff\r\n";
  r += "Accept: image/x-rgb, image/x-xbm, image/gif, */*, application/postscript\r\n";
  if (!info.program.empty()) r += "User-Agent: " + info.program + "\r\n";
  if (!info.mail.empty()) r += "From: " + info.mail + "\r\n";
  if (!info.cookie.empty()) r += "Cookie: " + info.cookie + "\r\n";
  r += "Content-type: application/x-www-form-urlencoded\r\n";
  r += "\r\n";
  return r;
}

}  // namespace fetch
