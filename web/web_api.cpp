#include "web/web_api.h"

#include <sodium.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <algorithm>
#include <array>
#include <charconv>

#include "web/basic_auth.h"
#include "web/host_check.h"
#include "web/page_files.h"

namespace web {
namespace {

constexpr std::array<const char*, kListCount> kListNames = {"current", "done", "errors"};

std::string NewToken() {
  std::array<unsigned char, 16> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  std::string hex(bytes.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
  hex.pop_back();
  return hex;
}

Response Json(int status, const QJsonObject& object) {
  Response response;
  response.status = status;
  response.type = "application/json; charset=utf-8";
  response.body = QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
  return response;
}

Response Error(int status, const std::string& reason) {
  return Json(status, QJsonObject{{"error", QString::fromStdString(reason)}});
}

std::optional<int> ListIndex(const QString& name) {
  for (int i = 0; i < kListCount; ++i) {
    if (name == QLatin1String(kListNames[i])) return i;
  }
  return std::nullopt;
}

std::optional<QJsonObject> BodyObject(const Request& request) {
  QJsonParseError error{};
  const QJsonDocument doc =
      QJsonDocument::fromJson(QByteArray::fromStdString(request.body), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  return doc.object();
}

// A URL from the page becomes one entry: no line break, no zero byte, not empty.
bool IsOneLine(const std::string& url) {
  return !url.empty() && url.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

// The entries of {"entries": [{"list", "index", "text"}]}; nullopt when malformed.
std::optional<std::vector<EntryRef>> EntryRefs(const QJsonObject& body) {
  if (!body.value("entries").isArray()) return std::nullopt;
  std::vector<EntryRef> refs;
  for (const QJsonValue& value : body.value("entries").toArray()) {
    const QJsonObject o = value.toObject();
    const std::optional<int> list = ListIndex(o.value("list").toString());
    const QJsonValue index = o.value("index");
    if (!list || !index.isDouble() || !o.value("text").isString()) return std::nullopt;
    const double number = index.toDouble();
    if (number < 0 || number > 2147483647.0 || number != static_cast<int>(number))
      return std::nullopt;
    refs.push_back({static_cast<ListName>(*list), static_cast<int>(number),
                    o.value("text").toString().toStdString()});
  }
  return refs;
}

QJsonObject RunningJson(const Running& r) {
  return QJsonObject{{"index", r.index},
                     {"url", QString::fromStdString(r.url)},
                     {"bytes", static_cast<double>(r.bytes)},
                     {"total", static_cast<double>(r.total)},
                     {"seconds", r.seconds},
                     {"rate", r.seconds > 0 ? static_cast<double>(r.bytes) / r.seconds : 0.0},
                     {"text", QString::fromStdString(r.bar_text)},
                     {"percent", r.bar_percent}};
}

QJsonObject PageJson(const ListPage& page) {
  return QJsonObject{{"count", page.count},
                     {"first", page.first},
                     {"pages", std::max(1, (page.count + kPageSize - 1) / kPageSize)},
                     {"entries", QJsonArray::fromStringList(page.entries)}};
}

}  // namespace

WebApi::WebApi(Config config, WindowCalls& calls, Lists& lists)
    : config_(std::move(config)), calls_(calls), lists_(lists), token_(NewToken()) {
  core::MutexLock lock(password_mutex_);
  password_.swap(config_.password);
}

WebApi::~WebApi() {
  core::MutexLock lock(password_mutex_);
  sodium_memzero(password_.data(), password_.size());
}

void WebApi::SetPassword(const std::string& password) {
  core::MutexLock lock(password_mutex_);
  sodium_memzero(password_.data(), password_.size());
  password_ = password;
}

bool WebApi::PasswordMatchesGiven(const std::string& given) {
  core::MutexLock lock(password_mutex_);
  return PasswordMatches(given, password_);
}

WebApi::Route WebApi::RouteOf(const std::string& path) {
  if (FindPageFile(path)) return Route::kPage;
  if (path == "/api/state") return Route::kState;
  if (path == "/api/queue") return Route::kQueue;
  if (path == "/api/remove") return Route::kRemove;
  if (path == "/api/requeue") return Route::kRequeue;
  if (path == "/api/clear-done") return Route::kClearDone;
  return Route::kNone;
}

Response WebApi::Handle(const Request& request) {
  const Route route = RouteOf(request.path);
  Response response;
  if (std::optional<Response> refused = Refusal(request, route)) {
    response = std::move(*refused);
  } else if (route == Route::kPage) {
    const PageFile* file = FindPageFile(request.path);
    response.type = std::string(file->type);
    response.body = std::string(file->body);
  } else if (route == Route::kState) {
    response = State(request);
  } else if (route == Route::kQueue) {
    response = Queue(request);
  } else if (route == Route::kClearDone) {
    response = ClearDone();
  } else {
    response = Edit(request, route == Route::kRequeue);
  }
  return response;
}

std::optional<Response> WebApi::Refusal(const Request& request, Route route) {
  std::vector<std::string> names = config_.host_names;
  names.push_back(request.local);
  if (!HostAllowed(request.Header("host"), names))
    return Error(421, "the Host header does not name this server");
  if (route == Route::kNone) return Error(404, "no such page");
  const bool reads = route == Route::kPage || route == Route::kState;
  const bool method_fits =
      reads ? request.method == "GET" || request.method == "HEAD" : request.method == "POST";
  if (!method_fits) {
    Response r = Error(405, "method not allowed here");
    r.headers.push_back({"Allow", reads ? "GET, HEAD" : "POST"});
    return r;
  }
  if (lockout_.Locked(request.peer, now())) {
    Response r = Error(429, "too many failed logins from this address; try again in a minute");
    r.headers.push_back({"Retry-After", "60"});
    return r;
  }
  const std::optional<std::string> given = BasicPassword(request.Header("authorization"));
  if (!given || !PasswordMatchesGiven(*given)) {
    if (given) {
      config_.record("refused a web login from " + request.peer + ": not the server password");
      if (lockout_.Failed(request.peer, now())) {
        config_.record("locked " + request.peer +
                       " out of the web view for a minute after 5 failed logins");
      }
    }
    Response r = Error(401, "the server password is needed");
    r.headers.push_back({"WWW-Authenticate", "Basic realm=\"Skelmer\", charset=\"UTF-8\""});
    return r;
  }
  if (!reads && !SameText(request.Header("x-skelmer-token"), token_)) {
    Response r = Error(409, "missing or stale token; send the one in the X-Skelmer-Token header");
    r.headers.push_back({kTokenHeader, token_});
    return r;
  }
  return std::nullopt;
}

Response WebApi::State(const Request& request) {
  std::array<int, kListCount> first = {};
  for (int i = 0; i < kListCount; ++i) {
    const auto it = request.query.find(kListNames[i]);
    if (it == request.query.end()) continue;
    int page = -1;
    const std::string& text = it->second;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), page);
    if (ec != std::errc() || end != text.data() + text.size() || page < 0 ||
        page > 2147483647 / kPageSize) {
      return Error(400, std::string("page of ") + kListNames[i] + " is not a page number");
    }
    first[i] = page * kPageSize;
  }
  const std::optional<web::State> state = calls_.Call<web::State>(
      [lists = &lists_, first] { return lists->Read(first, kPageSize); }, config_.call_limit);
  if (!state) return Error(503, "the program did not answer in time");
  Response response = Json(200, {});
  response.body = ListsJson(*state);
  // The lists' part ends with the object's brace; the transfer's part changes with every poll.
  response.body.back() = ',';
  response.body += "\"running\":";
  response.body +=
      state->running.active
          ? QJsonDocument(RunningJson(state->running)).toJson(QJsonDocument::Compact).toStdString()
          : "null";
  response.body += '}';
  return response;
}

std::string WebApi::ListsJson(const web::State& state) {
  Answered now;
  bool cacheable = true;
  for (int i = 0; i < kListCount; ++i) {
    now.versions[i] = state.lists[i].version;
    now.firsts[i] = state.lists[i].first;
    cacheable = cacheable && now.versions[i] != 0;
  }
  if (cacheable) {
    core::MutexLock lock(answered_mutex_);
    if (answered_.versions == now.versions && answered_.firsts == now.firsts) return answered_.body;
  }
  QJsonObject out{{"page_size", kPageSize}};
  for (int i = 0; i < kListCount; ++i) out.insert(kListNames[i], PageJson(state.lists[i]));
  now.body = QJsonDocument(out).toJson(QJsonDocument::Compact).toStdString();
  if (cacheable) {
    core::MutexLock lock(answered_mutex_);
    answered_ = now;
  }
  return now.body;
}

Response WebApi::Queue(const Request& request) {
  const std::optional<QJsonObject> body = BodyObject(request);
  if (!body || !body->value("urls").isArray()) return Error(400, "expected {\"urls\": [...]}");
  std::vector<std::string> urls;
  for (const QJsonValue& value : body->value("urls").toArray()) {
    if (!value.isString()) return Error(400, "every URL must be a string");
    urls.push_back(value.toString().toStdString());
    if (!IsOneLine(urls.back())) return Error(400, "every URL must be one line, not empty");
  }
  if (urls.empty()) return Error(400, "no URL given");
  // The window records them as it does a sender's.
  if (!config_.deliver(urls))
    return Error(503, "the URLs were not queued: the listener has stopped, or storing failed");
  return Json(200, QJsonObject{{"queued", static_cast<int>(urls.size())}});
}

Response WebApi::Edit(const Request& request, bool requeue) {
  const std::optional<QJsonObject> body = BodyObject(request);
  const std::optional<std::vector<EntryRef>> refs =
      body ? EntryRefs(*body) : std::optional<std::vector<EntryRef>>();
  if (!refs) return Error(400, "expected {\"entries\": [{\"list\", \"index\", \"text\"}, ...]}");
  if (requeue && std::any_of(refs->begin(), refs->end(),
                             [](const EntryRef& r) { return r.list == ListName::kCurrent; })) {
    return Error(400, "only done and errors entries can be queued again");
  }
  const std::optional<bool> done =
      calls_.Call<bool>([lists = &lists_, refs = *refs,
                         requeue] { return requeue ? lists->Requeue(refs) : lists->Remove(refs); },
                        config_.call_limit);
  if (!done) return Error(503, "the program did not answer in time");
  if (!*done) return Error(409, "an entry no longer reads so; the lists moved on, nothing changed");
  return Json(200, QJsonObject{{requeue ? "requeued" : "removed", static_cast<int>(refs->size())}});
}

Response WebApi::ClearDone() {
  const std::optional<int> cleared =
      calls_.Call<int>([lists = &lists_] { return lists->ClearDone(); }, config_.call_limit);
  if (!cleared) return Error(503, "the program did not answer in time");
  return Json(200, QJsonObject{{"cleared", *cleared}});
}

}  // namespace web
