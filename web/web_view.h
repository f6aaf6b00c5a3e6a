// The web view as the program runs it: reads nothing itself, starts from the options read at
// start and the server password, and says in the record where it listens or why it does not.
// Create, start and destroy it on the window's thread, which must run an event loop.
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "web/http_server.h"
#include "web/lists.h"
#include "web/web_api.h"
#include "web/web_options.h"
#include "web/window_calls.h"

namespace web {

class WebView {
 public:
  using Record = std::function<void(const std::string& line)>;
  using Deliver = std::function<bool(const std::vector<std::string>& urls)>;

  // `lists` outlives the view; `deliver` (WebApi::Config) and `record` are called from the
  // server's threads.
  WebView(Lists& lists, Deliver deliver, Record record);
  // Stops the server before the lists can go.
  ~WebView();

  // Off when the options ask for no port or the password is empty; `limits` for tests.
  void Start(const WebOptions& options, const std::string& password,
             HttpServer::Limits limits = {});
  // A reload's new server password: a running view asks it of the requests that follow (the
  // page's token stays); an empty one turns the view off; a view that is off tries `options`
  // again with it, as a start would.
  void UsePassword(const WebOptions& options, const std::string& password);
  // 0 while off.
  uint16_t Port() const { return server_ ? server_->Port() : 0; }
  // For tests: the token the state-changing calls need.
  std::string Token() const { return api_ ? api_->Token() : std::string(); }

 private:
  void Stop();

  Lists& lists_;
  Deliver deliver_;
  Record record_;
  std::unique_ptr<QObject> context_;  // of the calls onto the window's thread
  std::unique_ptr<WindowCalls> calls_;
  std::unique_ptr<WebApi> api_;
  std::unique_ptr<HttpServer> server_;
  HttpServer::Limits limits_;  // the last start's
};

}  // namespace web
