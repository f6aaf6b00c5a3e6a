// TLS failures and the short texts that name their cause ("TLS: certificate has expired"),
// so that a recorded reason never carries OpenSSL's own error dump.
#pragma once

#include <string>

#include "core/errors.h"

namespace net {

// A TLS handshake or record that failed; the text is one of the short texts below.
class ETlsFailure : public core::Error {
 public:
  using core::Error::Error;
};

inline constexpr char kClientCertificateText[] = "TLS: the server asks for a client certificate";
inline constexpr char kNoSubjectAltNameText[] = "TLS: certificate has no subjectAltName";

// The text for a handshake that failed with the certificate check's result `verify_result`
// (X509_V_OK when the check passed or was not reached) and the reason code of OpenSSL's first
// queued error (0 when none).
std::string TlsHandshakeFailureText(long verify_result, int reason);

}  // namespace net
