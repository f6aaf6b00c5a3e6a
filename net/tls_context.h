// The client side of TLS as every https transfer uses it: TLS 1.2 or later, the peer's
// certificate verified against the system's certificate store, with no way to turn that off.
// The store is OpenSSL's default one, so SSL_CERT_FILE and SSL_CERT_DIR, read when the context
// is made, point it elsewhere.
#pragma once

#include <openssl/types.h>

namespace net {

class TlsContext {
 public:
  // Throws ETlsFailure when OpenSSL cannot set the context up.
  TlsContext();
  ~TlsContext();
  TlsContext(const TlsContext&) = delete;
  TlsContext& operator=(const TlsContext&) = delete;

  SSL_CTX* Get() const { return ctx_; }

 private:
  SSL_CTX* ctx_;
};

}  // namespace net
