// Placeholder until the HTTP client lands; replaced by its real implementation.
#include "fetch/http_client.h"

#include "core/errors.h"

namespace fetch {
HttpClient::HttpClient() = default;
HttpClient::~HttpClient() = default;
void HttpClient::Get(const std::string&) { throw core::Error("HTTP client not built yet"); }
void HttpClient::Disconnect() {}
}  // namespace fetch
