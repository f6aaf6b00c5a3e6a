// Calls from the web server's threads onto the window's thread: each is queued behind the
// window's own events, so the window is never held for longer than the call itself, and the
// caller waits for the answer with a time limit.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>

namespace web {

class WindowCalls {
 public:
  // `context` lives on the window's thread; calls still queued when it is destroyed never run.
  explicit WindowCalls(QObject* context) : context_(context) {}

  // Runs `body` on the window's thread; it answers once, through the function it is given,
  // then or later (from that thread). Nullopt when no answer came within `limit` or Stop was
  // called; a body that had not started by then never runs, so nothing changed.
  template <class R>
  std::optional<R> Ask(std::function<void(std::function<void(R)>)> body,
                       std::chrono::milliseconds limit) {
    auto call = std::make_shared<Pending<R>>();
    std::future<R> answer = call->promise.get_future();
    const bool queued = QMetaObject::invokeMethod(
        context_,
        [call, body = std::move(body)] {
          int queued_stage = kQueued;
          if (!call->stage.compare_exchange_strong(queued_stage, kRunning)) return;
          body([call](R value) { call->promise.set_value(std::move(value)); });
        },
        Qt::QueuedConnection);
    if (!queued) return std::nullopt;
    if (std::optional<R> value = Wait(answer, limit)) return value;
    int queued_stage = kQueued;
    if (call->stage.compare_exchange_strong(queued_stage, kAbandoned)) return std::nullopt;
    // It runs already: its answer tells what it did.
    return Wait(answer, limit);
  }

  // Ask for a body that answers at once with its result.
  template <class R>
  std::optional<R> Call(std::function<R()> body, std::chrono::milliseconds limit) {
    return Ask<R>([body = std::move(body)](std::function<void(R)> answer) { answer(body()); },
                  limit);
  }

  // Ends every wait now and later: the server is stopping.
  void Stop() { stopped_ = true; }

 private:
  enum Stage { kQueued, kRunning, kAbandoned };
  template <class R>
  struct Pending {
    std::promise<R> promise;
    std::atomic<int> stage = kQueued;
  };

  template <class R>
  std::optional<R> Wait(std::future<R>& answer, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // In slices, so that Stop ends every wait soon.
    while (!stopped_ && std::chrono::steady_clock::now() < deadline) {
      if (answer.wait_for(std::chrono::milliseconds(20)) == std::future_status::ready)
        return answer.get();
    }
    return std::nullopt;
  }

  QObject* context_;
  std::atomic<bool> stopped_ = false;
};

}  // namespace web
