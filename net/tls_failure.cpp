#include "net/tls_failure.h"

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

namespace net {
namespace {

const char* VerifyFailureText(long result) {
  switch (result) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return "TLS: certificate has expired";
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return "TLS: certificate is not yet valid";
    case X509_V_ERR_HOSTNAME_MISMATCH:
      return "TLS: host name does not match the certificate";
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return "TLS: IP address does not match the certificate";
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
      return "TLS: self-signed certificate";
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
      return "TLS: certificate issuer is unknown";
    case X509_V_ERR_CERT_REVOKED:
      return "TLS: certificate has been revoked";
    case X509_V_ERR_EE_KEY_TOO_SMALL:
    case X509_V_ERR_CA_KEY_TOO_SMALL:
    case X509_V_ERR_CA_MD_TOO_WEAK:
      return "TLS: certificate key or signature is too weak";
    default:
      return "TLS: certificate is not valid";
  }
}

const char* ProtocolFailureText(int reason) {
  switch (reason) {
    case SSL_R_UNSUPPORTED_PROTOCOL:
    case SSL_R_TLSV1_ALERT_PROTOCOL_VERSION:
    case SSL_R_NO_PROTOCOLS_AVAILABLE:
      return "TLS: the server offers no TLS 1.2 or later";
    case SSL_R_WRONG_VERSION_NUMBER:
    case SSL_R_PACKET_LENGTH_TOO_LONG:
      return "TLS: the server does not speak TLS";
    default:
      return "TLS: handshake failed";
  }
}

}  // namespace

std::string TlsHandshakeFailureText(long verify_result, int reason) {
  if (verify_result != X509_V_OK) return VerifyFailureText(verify_result);
  return ProtocolFailureText(reason);
}

}  // namespace net
