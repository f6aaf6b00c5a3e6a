#include "web/strict_headers.h"

namespace web {

void AddStrictHeaders(Response& response) {
  response.headers.insert(
      response.headers.begin(),
      {{"Content-Security-Policy",
        "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
        "img-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
       {"X-Content-Type-Options", "nosniff"},
       {"Referrer-Policy", "no-referrer"},
       {"Cache-Control", "no-store"},
       {"X-Frame-Options", "DENY"}});
}

}  // namespace web
