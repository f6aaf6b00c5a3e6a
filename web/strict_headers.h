// The headers every answer of the web view carries, whoever makes it.
#pragma once

#include "web/http_message.h"

namespace web {

// No inline script, no framing, nothing sniffed, kept or sent on.
void AddStrictHeaders(Response& response);

}  // namespace web
