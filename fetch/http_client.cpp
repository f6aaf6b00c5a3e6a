#include "fetch/http_client.h"

#include <fcntl.h>
#include <unistd.h>

#include <memory>

#include "core/errors.h"
#include "fetch/body_pipe.h"
#include "fetch/http_reply.h"
#include "fetch/http_url.h"
#include "fetch/local_file.h"
#include "net/resolve.h"
#include "net/socket_error.h"

namespace fetch {
namespace {

bool IsRedirectStatus(int status) {
  return status == 300 || status == 301 || status == 302 || status == 303 || status == 307 ||
         status == 308;
}

// Body names holding these are refused: "/" makes a path here, "\\" and ":" do on other systems.
constexpr std::string_view kPathCharacters = "/\\:";

}  // namespace

HttpClient::HttpClient(net::Waiter& waiter) : waiter_(waiter), socket_(waiter) {}
HttpClient::~HttpClient() = default;

void HttpClient::Disconnect() {
  socket_.Close();
}

void HttpClient::Get(const std::string& url) {
  if (busy_) throw core::Error("The HTTP client is busy");
  busy_ = true;
  struct Done {
    HttpClient* c;
    ~Done() {
      c->socket_.Close();
      c->busy_ = false;
    }
  } done{this};

  std::unique_ptr<char[]> buf(new char[kMaxPiece]);
  std::string next = url;
  std::string host = Host;
  int32_t port = 0;
  for (int redirects = 0;; ++redirects) {
    HttpTarget target = ReadHttpUrl(next, host, port);
    host = target.host;
    port = target.port;
    Host = host;
    const std::string request = BuildHttpRequest(
        {target.path, host, LocalProgram, LocalMailAddress, host == cookie_host_ ? cookie_ : ""});

    auto addr = net::ResolveIpv4(host, waiter_);
    if (!addr) {
      bool handled = false;
      if (OnInvalidHost) OnInvalidHost(handled);
      if (!handled || !(addr = net::ResolveIpv4(host, waiter_)))
        throw net::ESockError("Null Remote Address");
      return;  // the invalid-host outcome ended this transfer
    }

    if (port < 1 || port > 65535 ||
        socket_.Connect(*addr, static_cast<uint16_t>(port), ConnectTimeout) !=
            net::Socket::ConnectResult::kConnected)
      throw net::ESockError("Connection Failed");
    socket_.SendAll(request, ReadTimeout);

    ReplyHeader header;
    size_t have = 0, used = 0;
    while (header.GetState() == ReplyHeader::State::kMore) {
      have = socket_.Read(buf.get(), kMaxPiece, ReadTimeout);
      if (have == 0) {
        header.Finish();
        break;
      }
      used = header.Feed({buf.get(), have});
    }
    if (header.GetState() == ReplyHeader::State::kTooLong)
      throw core::Error("Header line too long");

    {
      LocalFile file;
      if (!IsBareFileName(Body, kPathCharacters) || !file.Create(Body))
        throw core::Error("Cannot create file " + Body);
      uint64_t received = 0;
      auto progress = [&](size_t n) {
        received += n;
        if (OnProgress) OnProgress(Body, received);
      };
      if (have > used) {
        file.Write(buf.get() + used, have - used);
        progress(have - used);
      }
      BodyPipe pipe;
      while (size_t n = pipe.MovePiece(socket_, file, ReadTimeout)) progress(n);
    }

    const int status = header.Status();
    if (status < 299) {
      if (OnSuccess) OnSuccess();
      return;
    }
    if (!IsRedirectStatus(status) || header.Location().empty() || redirects >= MaxRedirects) {
      if (OnFailure) OnFailure();
      return;
    }
    if (!header.SetCookie().empty()) {
      cookie_ = header.SetCookie();
      cookie_host_ = host;
    }
    socket_.Close();
    next = RedirectUrl(header.Location(), host);
  }
}

}  // namespace fetch
