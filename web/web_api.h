// The web view's answers: the page and its files, and the JSON calls behind it (docs/web-api.md).
// Every request passes the same gates in order: the Host header (421), the path and method
// (404, 405), the lockout of an address after failed logins (429), the password (401), and for
// a call that changes something the token header (409). Runs on the web server's threads; the
// lists are reached through WindowCalls only.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/thread_annotations.h"
#include "web/http_message.h"
#include "web/lists.h"
#include "web/login_lockout.h"
#include "web/window_calls.h"

namespace web {

inline constexpr int kPageSize = 1000;
inline constexpr char kTokenHeader[] = "X-Skelmer-Token";

class WebApi {
 public:
  struct Config {
    std::string password;  // never empty: the view is off without one; taken by the API
    // Names the Host header may give besides the address a request arrived on.
    std::vector<std::string> host_names;
    // Hands URLs over as one sender's message; true once they will be queued (stored first
    // with KeepLists=1). Called on the server's threads.
    std::function<bool(const std::vector<std::string>& urls)> deliver;
    // Lines for the program's record; called from the server's threads.
    std::function<void(const std::string& line)> record;
    std::chrono::milliseconds call_limit{10000};
  };

  // `calls` and `lists` outlive the API.
  WebApi(Config config, WindowCalls& calls, Lists& lists);
  ~WebApi();

  // A reload's new server password (never empty), asked of every request from now on. Any
  // thread.
  void SetPassword(const std::string& password);

  Response Handle(const Request& request);

  const std::string& Token() const { return token_; }
  // For tests: the lockout's clock.
  std::function<LoginLockout::Clock::time_point()> now = [] { return LoginLockout::Clock::now(); };

 private:
  enum class Route { kNone, kPage, kState, kQueue, kRemove, kRequeue, kClearDone };
  static Route RouteOf(const std::string& path);
  // Nullopt when the request passes the gates.
  std::optional<Response> Refusal(const Request& request, Route route);
  Response State(const Request& request);
  Response Queue(const Request& request);
  Response Edit(const Request& request, bool requeue);
  Response ClearDone();

  // The lists' part of the state call's answer (a JSON object), kept while the lists and the
  // pages asked for stay as they were: pollers mostly ask for the same pages of unchanged lists,
  // while a transfer runs too.
  std::string ListsJson(const web::State& state);

  // The last lists' part, and what it showed.
  struct Answered {
    std::array<uint64_t, kListCount> versions{};
    std::array<int, kListCount> firsts{};
    std::string body;
  };

  bool PasswordMatchesGiven(const std::string& given);

  Config config_;
  core::Mutex password_mutex_;
  std::string password_ GUARDED_BY(password_mutex_);
  core::Mutex answered_mutex_;
  Answered answered_ GUARDED_BY(answered_mutex_);
  WindowCalls& calls_;
  Lists& lists_;
  LoginLockout lockout_;
  const std::string token_;
};

}  // namespace web
