#include "fetch/http_client.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "core/errors.h"
#include "fetch/body_pipe.h"
#include "fetch/control_bytes.h"
#include "fetch/download_folder.h"
#include "fetch/http_request.h"
#include "fetch/http_transport.h"
#include "fetch/ip_literal.h"
#include "fetch/local_file.h"
#include "fetch/percent_coding.h"
#include "fetch/redirect_policy.h"
#include "net/resolve.h"
#include "net/socket_error.h"
#include "net/tls_failure.h"

namespace fetch {
namespace {

// Body names holding these are refused: "/" makes a path here, "\\" and ":" do on other systems.
constexpr std::string_view kPathCharacters = "/\\:";

ReplyFacts FactsOf(const ReplyHeader& header, uint64_t body_bytes, bool redirect_allowed) {
  const std::optional<uint64_t> length = header.BodyLength();
  return {header.Status(), !header.Location().empty(), redirect_allowed,
          !length || body_bytes >= *length};
}

// Why a reply that would have succeeded fails: the connection closed before the final reply, or
// its body ended short of the announced length.
std::string FailureCauseOf(const ReplyHeader& header, uint64_t body_bytes) {
  if (header.EndedInInterim())
    return "The server closed the connection after an interim reply, before the final one";
  const std::optional<uint64_t> length = header.BodyLength();
  if (!length || body_bytes >= *length || !header.Status() || *header.Status() >= 299) return {};
  return "The body ended after " + std::to_string(body_bytes) + " of " + std::to_string(*length) +
         " bytes";
}

}  // namespace

HttpClient::HttpClient(net::Waiter& waiter) : waiter_(waiter), socket_(waiter) {}
HttpClient::~HttpClient() = default;

void HttpClient::Disconnect() {
  socket_.Close();
}

void HttpClient::Abort() {
  socket_.Abort();
  abort_.Abort();
}

void HttpClient::Get(const std::string& url) {
  if (busy_) throw core::Error("The HTTP client is busy");
  OpenDownloadFolder(Folder);  // a folder that cannot take the file holds the URL, unasked
  busy_ = true;
  socket_.Rearm();
  abort_.Rearm();
  struct Done {
    HttpClient* c;
    ~Done() {
      c->file_.Fail();  // an error or an abort: what came is kept only where nothing was
      c->socket_.Close();
      c->busy_ = false;
    }
  } done{this};

  FailureCause.clear();
  last_status_line_.clear();
  std::string next = url;
  std::string host = Host;
  int32_t port = 0;
  bool tls = false;
  for (int redirects = 0;; ++redirects) {
    if (HoldsControlByte(next)) {
      if (OnFailure) OnFailure();
      return;
    }
    const HttpTarget target = ReadHttpUrl(next, host, port, tls, Https);
    host = target.host;
    port = target.port;
    tls = target.tls;
    Host = host;
    const std::optional<Reply> reply = Request(target);
    if (!reply) return;
    const ReplyHeader& header = reply->header;
    last_status_line_ = header.StatusLine();
    switch (DecideReply(FactsOf(header, reply->body_bytes, redirects < MaxRedirects))) {
      case ReplyDecision::kSuccess:
        if (!file_.Commit()) throw core::Error("Cannot create file " + Body);
        if (OnSuccess) OnSuccess();
        return;
      case ReplyDecision::kFailure:
        file_.Fail();
        FailureCause = FailureCauseOf(header, reply->body_bytes);
        if (OnFailure) OnFailure();
        return;
      case ReplyDecision::kRedirect:
        break;  // its body stays for a failure before the next reply's body (Create)
    }
    KeepCookie(header, target);
    socket_.Close();
    next = RedirectUrl(header.Location(), target);
  }
}

std::optional<HttpClient::Reply> HttpClient::Request(const HttpTarget& target) {
  // A cookie that came over TLS never goes out in the clear.
  const bool cookie = target.host == cookie_host_ && (target.tls || !cookie_tls_);
  const std::string request =
      BuildHttpRequest({PercentEncodeRequestTarget(target.path), target.host, target.port,
                        LocalProgram, LocalMailAddress, cookie ? cookie_ : "", target.tls});
  std::optional<std::vector<net::Address>> addresses = Resolve(target.host);
  if (!addresses) return std::nullopt;
  Connect(std::move(*addresses), target.port);
  const std::unique_ptr<HttpTransport> transport = Open(target);
  if (!transport) return std::nullopt;
  if (OnConnected) OnConnected();
  transport->SendAll(request, ReadTimeout);

  std::unique_ptr<char[]> buf(new char[kMaxPiece]);
  Reply reply;
  std::string_view first;
  // Interim replies and header lines that trickle in each reset no wait but this one.
  const auto header_deadline = net::ProgressLimit::Clock::now() + HeaderTimeout;
  net::ProgressLimit header_limit(ReadTimeout, net::ProgressLimit::Clock::now(), header_deadline);
  try {
    first = ReadHeader(*transport, reply.header, buf.get(), header_limit);
  } catch (const net::ETlsFailure& e) {
    // Under TLS 1.3 a server that refuses the handshake for want of a client certificate says
    // so only here, at the first read: a failed handshake all the same.
    return Fail(e.what());
  } catch (const net::ESockTimeout&) {
    if (net::ProgressLimit::Clock::now() < header_deadline) throw;  // silence, not a trickle
    const auto ms = HeaderTimeout.count();
    return Fail("The reply header did not end within " +
                (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms"));
  }
  // Without a sure end of the body, a file written up to the close could be taken as whole.
  if (const std::string fault = reply.header.FramingFault(); !fault.empty()) return Fail(fault);
  net::ProgressLimit limit(ReadTimeout);
  reply.body_bytes = ReceiveBody(*transport, first, reply.header.BodyLength(), limit);
  return reply;
}

std::unique_ptr<HttpTransport> HttpClient::Open(const HttpTarget& target) {
  if (!target.tls) return std::make_unique<HttpTransport>(socket_);
  try {
    if (!tls_context_) tls_context_ = std::make_unique<net::TlsContext>();
    return std::make_unique<HttpTransport>(socket_, waiter_, *tls_context_, target.host,
                                           ReadTimeout);
  } catch (const net::ETlsFailure& e) {
    Fail(e.what());
    return nullptr;
  }
}

std::nullopt_t HttpClient::Fail(const std::string& cause) {
  FailureCause = cause;
  if (OnFailure) OnFailure();
  return std::nullopt;
}

std::optional<std::vector<net::Address>> HttpClient::Resolve(const std::string& host) {
  const std::string name = BareHost(host);
  std::vector<net::Address> addresses = net::Resolve(name, waiter_, &abort_);
  if (!addresses.empty()) return addresses;
  bool handled = false;
  if (OnInvalidHost) OnInvalidHost(handled);
  if (!handled || net::Resolve(name, waiter_, &abort_).empty())
    throw net::ESockError("Null Remote Address");
  return std::nullopt;  // the invalid-host outcome ended this transfer
}

void HttpClient::Connect(std::vector<net::Address> addresses, int32_t port) {
  if (port < 1 || port > 65535) throw net::ESockError("Connection Failed");
  for (net::Address& a : addresses) a = a.WithPort(static_cast<uint16_t>(port));
  if (socket_.ConnectFirst(addresses, ConnectTimeout) != net::Socket::ConnectResult::kConnected)
    throw net::ESockError("Connection Failed");
}

std::string_view HttpClient::ReadHeader(HttpTransport& transport, ReplyHeader& header, char* buf,
                                        net::ProgressLimit& limit) {
  while (header.GetState() == ReplyHeader::State::kMore) {
    const size_t have = transport.Read(buf, kMaxPiece, limit);
    if (have == 0) {
      header.Finish();  // closed: no body
      return {};
    }
    const size_t used = header.Feed({buf, have});
    if (header.GetState() == ReplyHeader::State::kDone) return {buf + used, have - used};
  }
  throw core::Error("Header line too long");
}

uint64_t HttpClient::ReceiveBody(HttpTransport& transport, std::string_view first,
                                 std::optional<uint64_t> length, net::ProgressLimit& limit) {
  LocalFile& file = file_;
  if (!IsBareFileName(Body, kPathCharacters) || !file.Create(Folder, Body))
    throw core::Error("Cannot create file " + Body);
  // The announced length ends the body: a server may keep the connection open after it.
  uint64_t left = length.value_or(UINT64_MAX);
  uint64_t received = 0;
  auto progress = [&](size_t n) {
    received += n;
    left -= n;
    if (OnProgress) OnProgress(Body, received, length.value_or(0));
  };
  first = first.substr(0, std::min<uint64_t>(first.size(), left));
  if (!first.empty()) {
    file.Write(first.data(), first.size());
    progress(first.size());
  }
  while (left > 0) {
    const size_t n = transport.MoveBodyPiece(file, limit, left);
    if (n == 0) break;
    progress(n);
  }
  return received;
}

void HttpClient::KeepCookie(const ReplyHeader& reply, const HttpTarget& target) {
  if (reply.SetCookie().empty() || HoldsControlByte(reply.SetCookie())) return;
  cookie_ = reply.SetCookie();
  cookie_host_ = target.host;
  cookie_tls_ = target.tls;
}

}  // namespace fetch
