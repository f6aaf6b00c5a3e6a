#include "net/tls_stream.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>

#include <chrono>

#include "net/resolve.h"
#include "net/socket_error.h"
#include "net/tls_failure.h"

namespace net {
namespace {

// The reason code of the first error OpenSSL queued for the failed call; the queue is emptied.
int TakeReason() {
  const unsigned long code = ERR_peek_error();
  ERR_clear_error();
  return code ? ERR_GET_REASON(code) : 0;
}

// Whether the server's certificate, checked or not, carries a subjectAltName.
bool LeafHasSubjectAltName(const SSL* ssl) {
  STACK_OF(X509)* chain = SSL_get_peer_cert_chain(ssl);
  X509* leaf = chain && sk_X509_num(chain) > 0 ? sk_X509_value(chain, 0) : nullptr;
  return !leaf || X509_get_ext_by_NID(leaf, NID_subject_alt_name, -1) >= 0;
}

// Whether the alert with `reason` refuses a connection that brought no certificate of ours.
bool IsClientCertificateAlert(int reason, bool asked) {
  if (reason == SSL_R_TLSV13_ALERT_CERTIFICATE_REQUIRED) return true;
  return asked && (reason == SSL_R_SSLV3_ALERT_HANDSHAKE_FAILURE ||
                   reason == SSL_R_SSLV3_ALERT_BAD_CERTIFICATE);
}

}  // namespace

TlsStream::TlsStream(const TlsContext& context, Socket& socket, Waiter& waiter)
    : socket_(socket), waiter_(waiter), ssl_(SSL_new(context.Get())) {
  bio_state_.socket = &socket_;
  BIO* bio = ssl_ ? NewSocketBio(bio_state_) : nullptr;
  if (!bio) {
    SSL_free(ssl_);
    ERR_clear_error();
    throw ETlsFailure("TLS: cannot be set up");
  }
  SSL_set_bio(ssl_, bio, bio);
  SSL_set_connect_state(ssl_);
  // Called when the server asks for a certificate of ours; there is none to give.
  SSL_set_cert_cb(
      ssl_,
      [](SSL*, void* self) {
        static_cast<TlsStream*>(self)->client_certificate_asked_ = true;
        return 1;
      },
      this);
}

TlsStream::~TlsStream() {
  SSL_free(ssl_);
}

void TlsStream::Handshake(const std::string& host, Millis limit) {
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl_);
  // RFC 9525: the names are those of the subjectAltName; the common name never counts.
  X509_VERIFY_PARAM_set_hostflags(
      param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS | X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
  // Server name indication carries names only, never address literals.
  const bool named = IsIpLiteral(host)
                         ? X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1
                         : SSL_set_tlsext_host_name(ssl_, host.c_str()) == 1 &&
                               X509_VERIFY_PARAM_set1_host(param, host.c_str(), 0) == 1;
  if (!named) {
    ERR_clear_error();
    throw ETlsFailure("TLS: host name does not match the certificate");
  }
  if (Drive([&] { return SSL_connect(ssl_); }, Clock::now() + limit, Phase::kHandshake) !=
      Outcome::kDone)
    throw ETlsFailure("TLS: connection closed during the handshake");
}

void TlsStream::SendAll(std::string_view data, Millis idle_limit) {
  if (data.empty()) return;
  size_t sent = 0;
  // A write that must be retried is retried with the same bytes, as TLS requires.
  if (Drive([&] { return SSL_write_ex(ssl_, data.data(), data.size(), &sent); },
            Clock::now() + idle_limit, Phase::kData) != Outcome::kDone)
    throw ESockError(kWsaNotConnected);
}

size_t TlsStream::Read(char* buf, size_t max, Millis idle_limit) {
  return ReadUntil(buf, max, Clock::now() + idle_limit);
}

size_t TlsStream::Read(char* buf, size_t max, ProgressLimit& limit) {
  const size_t n = ReadUntil(buf, max, limit.Deadline());
  limit.Received(n);
  return n;
}

std::optional<size_t> TlsStream::ReadReady(char* buf, size_t max, ProgressLimit& limit) {
  size_t got = 0;
  switch (Drive([&] { return SSL_read_ex(ssl_, buf, max, &got); }, limit.Deadline(), Phase::kData,
                false)) {
    case Outcome::kWouldWait:
      return std::nullopt;
    case Outcome::kClosed:
      return 0;
    case Outcome::kDone:
      break;
  }
  limit.Received(got);
  return got;
}

size_t TlsStream::ReadUntil(char* buf, size_t max, Clock::time_point deadline) {
  size_t got = 0;
  if (Drive([&] { return SSL_read_ex(ssl_, buf, max, &got); }, deadline, Phase::kData) !=
      Outcome::kDone)
    return 0;
  waiter_.RunPending();  // as the socket does: a link that never waits must not starve the loop
  return got;
}

template <typename Op>
TlsStream::Outcome TlsStream::Drive(Op op, Clock::time_point deadline, Phase phase, bool may_wait) {
  for (;;) {
    if (!socket_.IsOpen()) {
      if (socket_.Aborted()) throw ESockError(kWsaConnAborted);
      return Outcome::kClosed;
    }
    ERR_clear_error();
    const int result = op();
    if (result == 1) return Outcome::kDone;
    const int ssl_error = SSL_get_error(ssl_, result);
    short events = 0;
    if (ssl_error == SSL_ERROR_WANT_READ) {
      events = POLLIN;
    } else if (ssl_error == SSL_ERROR_WANT_WRITE) {
      events = POLLOUT;
    } else {
      ThrowUnlessClosed(ssl_error, phase);
      return Outcome::kClosed;
    }
    if (!may_wait) return Outcome::kWouldWait;
    const auto left = MillisUntil(deadline);
    if (left.count() < 0) ThrowTimeout(phase);
    // A wait ended by a handler that closed the socket is no time-out: the loop sees the close.
    if (waiter_.Wait(socket_.Fd(), events, left) == 0 && socket_.IsOpen()) ThrowTimeout(phase);
  }
}

void TlsStream::ThrowUnlessClosed(int ssl_error, Phase phase) {
  const int reason = TakeReason();
  const int err = bio_state_.last_errno;
  if (phase == Phase::kHandshake) {
    const long verify = SSL_get_verify_result(ssl_);
    if (verify == X509_V_OK && client_certificate_asked_) throw ETlsFailure(kClientCertificateText);
    if (verify == X509_V_OK && err != 0)
      throw ETlsFailure("TLS: handshake failed: " + SocketErrorText(WinsockCodeFromErrno(err)));
    if (verify == X509_V_OK && bio_state_.eof) return;
    if (verify == X509_V_ERR_HOSTNAME_MISMATCH && !LeafHasSubjectAltName(ssl_))
      throw ETlsFailure(kNoSubjectAltNameText);
    throw ETlsFailure(TlsHandshakeFailureText(verify, reason));
  }
  // TLS 1.3 ends the handshake before the server has checked ours: its refusal comes here.
  if (IsClientCertificateAlert(reason, client_certificate_asked_))
    throw ETlsFailure(kClientCertificateText);
  if (ssl_error == SSL_ERROR_ZERO_RETURN || bio_state_.eof) return;
  if (err != 0) throw ESockError(WinsockCodeFromErrno(err));
  throw ETlsFailure("TLS: protocol error");
}

void TlsStream::ThrowTimeout(Phase phase) const {
  if (phase == Phase::kHandshake) throw ETlsFailure("TLS: handshake timed out");
  throw ESockTimeout();
}

}  // namespace net
