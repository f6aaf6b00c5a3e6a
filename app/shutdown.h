// SIGTERM and SIGINT as close requests handled on the user-interface thread.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <memory>

namespace app {

// While it lives, SIGTERM and SIGINT no longer end the process: each one calls `on_signal` from
// the event loop of the thread that made this object. One instance at a time.
class ShutdownSignals : public QObject {
 public:
  explicit ShutdownSignals(std::function<void()> on_signal, QObject* parent = nullptr);
  ~ShutdownSignals() override;

 private:
  void Drain();

  std::function<void()> on_signal_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace app
