#include "web/web_view.h"

#include <limits.h>
#include <unistd.h>

namespace web {
namespace {

std::string MachineName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace

WebView::WebView(Lists& lists, Deliver deliver, Record record)
    : lists_(lists), deliver_(std::move(deliver)), record_(std::move(record)) {}

WebView::~WebView() {
  Stop();
}

void WebView::Start(const WebOptions& options, const std::string& password,
                    HttpServer::Limits limits) {
  Stop();
  limits_ = limits;
  BindAddress address;
  std::string why;
  if (!ResolveBindAddress(options, address, why)) {
    if (!why.empty()) record_("web view off: " + why);
    return;
  }
  const std::string where = AddressText(options.address, options.port);
  if (password.empty()) {
    return record_("web view off: no server password is set; set one in Configure and restart");
  }
  WebApi::Config config;
  config.password = password;
  config.host_names = options.hosts;
  config.host_names.push_back("localhost");
  if (std::string name = MachineName(); !name.empty()) config.host_names.push_back(name);
  config.deliver = deliver_;
  config.record = record_;
  context_ = std::make_unique<QObject>();
  calls_ = std::make_unique<WindowCalls>(context_.get());
  api_ = std::make_unique<WebApi>(std::move(config), *calls_, lists_);
  server_ = std::make_unique<HttpServer>(
      [api = api_.get()](const Request& request) { return api->Handle(request); }, limits);
  if (!server_->Start(address, why)) {
    Stop();
    return record_("web view off: cannot listen on " + where + " (" + why + ")");
  }
  const std::string bound = AddressText(options.address, server_->Port());
  record_("web view on http://" + bound + "/");
  if (!address.loopback) {
    record_("warning: the web view on " + bound +
            " can be reached from other machines, and HTTP Basic authentication sends the "
            "password in the clear; reach it through a TLS reverse proxy (README)");
  }
}

void WebView::UsePassword(const WebOptions& options, const std::string& password) {
  if (api_ && !password.empty()) return api_->SetPassword(password);
  if (!api_ && password.empty()) return;
  Start(options, password, limits_);
}

void WebView::Stop() {
  // The waits end first, so that the server's threads are free to stop.
  if (calls_) calls_->Stop();
  server_.reset();
  api_.reset();
  calls_.reset();
  context_.reset();  // drops the calls still queued
}

}  // namespace web
