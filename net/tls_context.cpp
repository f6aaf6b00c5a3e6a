#include "net/tls_context.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "net/tls_failure.h"

namespace net {

TlsContext::TlsContext() : ctx_(SSL_CTX_new(TLS_client_method())) {
  if (!ctx_) throw ETlsFailure("TLS: cannot be set up");
  // An HTTP/1.0 reply ends where the server closes; many servers close without the TLS closing
  // alert, and a reply cut short is caught by its announced length, not by the alert.
  SSL_CTX_set_options(ctx_, SSL_OP_IGNORE_UNEXPECTED_EOF);
  SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
  if (SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION) != 1 ||
      SSL_CTX_set_default_verify_paths(ctx_) != 1) {
    SSL_CTX_free(ctx_);
    ERR_clear_error();
    throw ETlsFailure("TLS: cannot be set up");
  }
}

TlsContext::~TlsContext() {
  SSL_CTX_free(ctx_);
}

}  // namespace net
