#include "web/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <memory>
#include <optional>

#include "web/mhd_library.h"
#include "web/strict_headers.h"

namespace web {
namespace {

// Set by the first Start that loads the library; every call below runs for a daemon started
// after it, so they find it set.
std::atomic<const MhdLibrary*> loaded_mhd{nullptr};

const MhdLibrary& Mhd() {
  return *loaded_mhd.load(std::memory_order_acquire);
}

// What one request collects while its body arrives.
struct Arrival {
  std::string body;
  bool answered = false;
};

ArrivalWatch::Connection* Watched(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info =
      Mhd().get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
  return info ? static_cast<ArrivalWatch::Connection*>(info->socket_context) : nullptr;
}

std::string AddressOf(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
  } else if (address->sa_family == AF_INET6) {
    const in6_addr& a6 = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&a6)) {
      inet_ntop(AF_INET, &a6.s6_addr[12], text, sizeof text);
    } else {
      inet_ntop(AF_INET6, &a6, text, sizeof text);
    }
  }
  return text;
}

std::string LocalAddress(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info =
      Mhd().get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  if (!info || getsockname(info->connect_fd, reinterpret_cast<sockaddr*>(&local), &length) != 0)
    return {};
  return AddressOf(reinterpret_cast<sockaddr*>(&local));
}

std::string PeerAddress(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info =
      Mhd().get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  return info && info->client_addr ? AddressOf(info->client_addr) : std::string();
}

MHD_Result AddValue(void* cls, MHD_ValueKind, const char* key, const char* value) {
  auto& map = *static_cast<std::map<std::string, std::string>*>(cls);
  std::string name = key ? key : "";
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto [it, added] = map.emplace(name, value ? value : "");
  // A repeated header reads as both values on two lines, which no check lets through.
  if (!added) it->second += "\n" + std::string(value ? value : "");
  return MHD_YES;
}

MHD_Result Send(MHD_Connection* connection, Response response) {
  AddStrictHeaders(response);
  MHD_Response* r = Mhd().create_response_from_buffer(
      response.body.size(), const_cast<char*>(response.body.data()), MHD_RESPMEM_MUST_COPY);
  if (!r) return MHD_NO;
  if (!response.type.empty()) Mhd().add_response_header(r, "Content-Type", response.type.c_str());
  for (const auto& [name, value] : response.headers)
    Mhd().add_response_header(r, name.c_str(), value.c_str());
  const MHD_Result queued =
      Mhd().queue_response(connection, static_cast<unsigned>(response.status), r);
  Mhd().destroy_response(r);
  return queued;
}

Response Refused(int status, const char* json) {
  Response r;
  r.status = status;
  r.type = "application/json; charset=utf-8";
  r.body = json;
  return r;
}

Response TooLarge() {
  return Refused(MHD_HTTP_CONTENT_TOO_LARGE, R"({"error":"the body is larger than 1 MiB"})");
}

MHD_Result CountField(void* cls, MHD_ValueKind, const char* key, const char* value) {
  *static_cast<size_t*>(cls) += strlen(key ? key : "") + strlen(value ? value : "") + 4;
  return MHD_YES;
}

// The request line and header fields as they arrived, near enough: the library has parsed them
// already (a query's escapes decoded, so it counts short).
size_t HeaderSize(MHD_Connection* connection, const char* method, const char* url,
                  const char* version) {
  size_t size = strlen(method) + strlen(url) + strlen(version) + 4;
  Mhd().get_connection_values(connection, MHD_HEADER_KIND, CountField, &size);
  Mhd().get_connection_values(connection, MHD_GET_ARGUMENT_KIND, CountField, &size);
  return size;
}

// Our own refusals before the body: the library's limits stand above ours and answer only what
// overruns them too.
std::optional<Response> RefusedHead(HttpServer& server, MHD_Connection* connection, const char* url,
                                    const char* method, const char* version) {
  if (HeaderSize(connection, method, url, version) > server.limits().header) {
    return Refused(MHD_HTTP_REQUEST_HEADER_FIELDS_TOO_LARGE,
                   R"({"error":"the request's header is larger than 16 KiB"})");
  }
  const char* length = Mhd().lookup_connection_value(connection, MHD_HEADER_KIND, "Content-Length");
  if (length && std::strtoull(length, nullptr, 10) > server.limits().body) return TooLarge();
  return std::nullopt;
}

MHD_Result OnRequest(void* cls, MHD_Connection* connection, const char* url, const char* method,
                     const char* version, const char* upload, size_t* upload_size, void** state) {
  auto& server = *static_cast<HttpServer*>(cls);
  auto* arrival = static_cast<Arrival*>(*state);
  if (!arrival) {
    *state = arrival = new Arrival;
    if (std::optional<Response> refused = RefusedHead(server, connection, url, method, version)) {
      arrival->answered = true;
      server.watch().Arrived(Watched(connection));
      return Send(connection, std::move(*refused));
    }
    return MHD_YES;
  }
  if (arrival->answered) {
    *upload_size = 0;
    return MHD_YES;
  }
  if (*upload_size != 0) {
    if (arrival->body.size() + *upload_size > server.limits().body) {
      arrival->answered = true;
      *upload_size = 0;
      server.watch().Arrived(Watched(connection));
      return Send(connection, TooLarge());
    }
    arrival->body.append(upload, *upload_size);
    *upload_size = 0;
    return MHD_YES;
  }
  Request request;
  request.method = method;
  request.path = url;
  request.body = std::move(arrival->body);
  Mhd().get_connection_values(connection, MHD_HEADER_KIND, AddValue, &request.headers);
  Mhd().get_connection_values(connection, MHD_GET_ARGUMENT_KIND, AddValue, &request.query);
  request.peer = PeerAddress(connection);
  request.local = LocalAddress(connection);
  arrival->answered = true;
  server.watch().Arrived(Watched(connection));
  return Send(connection, server.handler()(request));
}

void OnCompleted(void* cls, MHD_Connection* connection, void** state, MHD_RequestTerminationCode) {
  static_cast<HttpServer*>(cls)->watch().Answered(Watched(connection));
  delete static_cast<Arrival*>(*state);
  *state = nullptr;
}

void OnConnection(void* cls, MHD_Connection* connection, void** socket_context,
                  MHD_ConnectionNotificationCode code) {
  ArrivalWatch& watch = static_cast<HttpServer*>(cls)->watch();
  if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
    watch.Closed(static_cast<ArrivalWatch::Connection*>(*socket_context));
    *socket_context = nullptr;
    return;
  }
  const MHD_ConnectionInfo* info =
      Mhd().get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
  *socket_context = info ? watch.Opened(info->connect_fd) : nullptr;
}

// The library's own header limit (its memory for a connection) lies this far above ours, so that
// our handler sees every header up to ours and somewhat beyond, and refuses it in our words.
constexpr size_t kLibraryMargin = 16 << 10;

}  // namespace

HttpServer::HttpServer(Handler handler, Limits limits)
    : handler_(std::move(handler)), limits_(limits), watch_(limits.arrival) {}

HttpServer::~HttpServer() {
  Stop();
}

bool HttpServer::Start(const BindAddress& address, std::string& why) {
  Stop();
  const MhdLibrary* mhd = LoadMhd(why);
  if (!mhd) return false;
  loaded_mhd.store(mhd, std::memory_order_release);
  const int family = address.storage.ss_family;
  socket_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  const int on = 1;
  auto fail = [&] {
    why = strerror(errno);
    Stop();
    return false;
  };
  if (socket_ < 0) return fail();
  setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // "::" means the IPv6 addresses; 0.0.0.0 is asked for by its own name.
  if (family == AF_INET6) setsockopt(socket_, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  if (::bind(socket_, reinterpret_cast<const sockaddr*>(&address.storage), address.length) != 0 ||
      ::listen(socket_, static_cast<int>(limits_.connections)) != 0) {
    return fail();
  }
  unsigned flags = MHD_USE_AUTO_INTERNAL_THREAD;
  if (family == AF_INET6) flags |= MHD_USE_IPv6;
  daemon_ = Mhd().start_daemon(
      flags, 0, nullptr, nullptr, OnRequest, this, MHD_OPTION_LISTEN_SOCKET, socket_,
      MHD_OPTION_CONNECTION_LIMIT, limits_.connections, MHD_OPTION_PER_IP_CONNECTION_LIMIT,
      limits_.connections, MHD_OPTION_CONNECTION_TIMEOUT,
      static_cast<unsigned>(limits_.arrival.count()), MHD_OPTION_CONNECTION_MEMORY_LIMIT,
      limits_.header + kLibraryMargin, MHD_OPTION_THREAD_POOL_SIZE, limits_.threads,
      MHD_OPTION_NOTIFY_COMPLETED, OnCompleted, this, MHD_OPTION_NOTIFY_CONNECTION, OnConnection,
      this, MHD_OPTION_END);
  if (!daemon_) {
    why = "the HTTP server did not start";
    Stop();
    return false;
  }
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &length);
  port_ = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&local)->sin_port
                                  : reinterpret_cast<sockaddr_in6*>(&local)->sin6_port);
  socket_ = -1;  // the daemon's now: it closes it when it stops
  return true;
}

void HttpServer::Stop() {
  if (daemon_) Mhd().stop_daemon(daemon_);
  daemon_ = nullptr;
  if (socket_ >= 0) ::close(socket_);
  socket_ = -1;
  port_ = 0;
}

}  // namespace web
