// HTTP/1.0 client: one transfer per Get(), reply body streamed into a file of the download
// folder that replaces the file of its name only when the transfer succeeded, outcome reported
// through events. User-interface thread only; not re-entrant.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fetch/http_reply.h"
#include "fetch/http_transfer.h"
#include "fetch/http_transport.h"
#include "fetch/http_url.h"
#include "fetch/local_file.h"
#include "net/abort_token.h"
#include "net/socket.h"
#include "net/tls_context.h"

namespace fetch {

class HttpClient : public HttpTransfer {
 public:
  // Every wait of a transfer goes through `waiter`, which must outlive the client.
  explicit HttpClient(net::Waiter& waiter = net::PollWaiter());
  ~HttpClient() override;

  // The download folder, opened by this path at every transfer.
  std::string Folder = ".";

  std::string LocalProgram = "Skelmer";
  std::string LocalMailAddress = "skelmer@localhost.invalid";

  // Called after each piece of the body is written, with the local file name, the bytes
  // written to it so far in this request and the body length the reply announced (0: none).
  // Records nothing; for the progress display only.
  std::function<void(const std::string& name, uint64_t received, uint64_t total)> OnProgress;
  // Called once a request's connection is open, before the request goes out: from now on the
  // client waits for the reply. For the progress display only.
  std::function<void()> OnConnected;

  // Runs the whole transfer (redirects included) and returns when it has ended. A URL or
  // redirect target holding a control byte is not requested: OnFailure. A reply without a status
  // line, or whose body ended before the length it announced, ends with OnFailure too, and so
  // do a TLS failure before the reply header, a header that does not end in time and a body
  // whose end cannot be told (FailureCause names these, and the cut body's byte counts). Every end
  // other than an outcome event throws core::Error (net::ESockError for socket errors); a Get
  // while one runs throws too.
  void Get(const std::string& url) override;

  // Closes the connection if one is open. Harmless when idle or inside the client's events.
  void Disconnect() override;

  // Ends the transfer in progress at once, also from a handler that its waits run (the name
  // lookup's too, which is left to finish on its thread): its connection closes without a word
  // to the server and Get leaves with the socket error 10053, as after a reset (the body file
  // keeps what came). Harmless when idle.
  void Abort() override;

  // The status line of the last reply of the last Get ("HTTP/1.0 404 Not Found"), for the
  // record; empty when no reply with a status line came. Cleared when Get starts.
  const std::string& LastStatusLine() const { return last_status_line_; }

  // True while Get runs (also after an outcome, during the second lookup).
  bool Busy() const { return busy_; }

  // Limits; tests shorten them. A reply that brings fewer than 1 KiB in any span of ReadTimeout,
  // header and body alike, ends as a silent one does (net::ProgressLimit). The final reply's
  // header must end within HeaderTimeout of the request, however it trickles: OnFailure.
  net::Millis ConnectTimeout{60000};
  net::Millis ReadTimeout{60000};
  net::Millis HeaderTimeout{60000};
  int MaxRedirects = 20;

 private:
  struct Reply {
    ReplyHeader header;
    uint64_t body_bytes = 0;  // written to the file
  };
  // One request for `target` on a connection of its own: the reply's header, its body written
  // to the file Body names. Nullopt when an outcome ended the transfer (the invalid host, or a
  // failed TLS handshake). Leaves the connection open; throws as Get does.
  std::optional<Reply> Request(const HttpTarget& target);
  // The host's addresses in the resolver's order; nullopt when the lookup failed and the
  // invalid-host outcome ended the transfer.
  std::optional<std::vector<net::Address>> Resolve(const std::string& host);
  // Connects to the first of `addresses` that answers on `port`.
  void Connect(std::vector<net::Address> addresses, int32_t port);
  // The connected socket as it stands, or TLS over it once the handshake has passed. Nullptr
  // when the handshake failed: the failure outcome, with its cause, ended the transfer.
  std::unique_ptr<HttpTransport> Open(const HttpTarget& target);
  // Reads the reply header into `header`; returns the bytes of the last read beyond it, in `buf`.
  std::string_view ReadHeader(HttpTransport& transport, ReplyHeader& header, char* buf,
                              net::ProgressLimit& limit);
  // Writes `first` and then what follows into the file Body names, up to the announced
  // `length` or, without one, up to the server's close; returns the bytes written.
  uint64_t ReceiveBody(HttpTransport& transport, std::string_view first,
                       std::optional<uint64_t> length, net::ProgressLimit& limit);
  // The failure outcome with its cause (a TLS failure's short text); ends the transfer.
  std::nullopt_t Fail(const std::string& cause);
  // Keeps the reply's cookie for the host of `target`, and whether it came over TLS; a cookie
  // holding a control byte is not kept.
  void KeepCookie(const ReplyHeader& reply, const HttpTarget& target);

  bool busy_ = false;
  LocalFile file_;  // the body of the reply in work, until its outcome
  std::string last_status_line_;
  net::Waiter& waiter_;
  net::Socket socket_;
  net::AbortToken abort_;  // the name lookup's wait, which sleeps on no socket
  std::unique_ptr<net::TlsContext> tls_context_;  // made for the first TLS request
  std::string cookie_;  // kept cookie, with the host whose reply set it and whether over TLS
  std::string cookie_host_;
  bool cookie_tls_ = false;
};

}  // namespace fetch
