// An HTTP/1.1 server on threads of its own (GNU libmicrohttpd), within fixed limits: bodies,
// headers, connections and the time a request may take to arrive. Each complete request goes to
// the handler on one of the server's threads.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "web/arrival_watch.h"
#include "web/http_message.h"
#include "web/web_options.h"

struct MHD_Daemon;

namespace web {

class HttpServer {
 public:
  using Handler = std::function<Response(const Request& request)>;
  struct Limits {
    size_t body = 1 << 20;
    size_t header = 16 << 10;
    unsigned connections = 64;
    std::chrono::seconds arrival{10};  // from the first byte of a request to its last
    unsigned threads = 2;
  };

  HttpServer(Handler handler, Limits limits);
  explicit HttpServer(Handler handler) : HttpServer(std::move(handler), Limits{}) {}
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds and listens; false, with the system's words in `why`, when it cannot.
  bool Start(const BindAddress& address, std::string& why);
  // Closes the listening socket and every connection; waits for the server's threads.
  void Stop();
  // The port listened on; 0 when not listening.
  uint16_t Port() const { return port_; }

  const Handler& handler() const { return handler_; }
  const Limits& limits() const { return limits_; }
  ArrivalWatch& watch() { return watch_; }

 private:
  Handler handler_;
  Limits limits_;
  ArrivalWatch watch_;  // outlives the daemon, whose threads tell it of every connection
  int socket_ = -1;     // until the daemon takes it
  uint16_t port_ = 0;
  MHD_Daemon* daemon_ = nullptr;
};

}  // namespace web
