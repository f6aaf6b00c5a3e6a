// SIGTERM and SIGINT as close requests, SIGHUP as the request to read the settings again, handled
// on the user-interface thread.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <memory>

namespace app {

// From this call to the end of the process, SIGTERM, SIGINT and SIGHUP no longer end it: each
// one is kept until a ShutdownSignals hands it on. Call first thing in main, before the settings
// are read and before any thread starts. Throws std::system_error when no pipe can be made.
void CatchShutdownSignals();

// While it lives, calls `on_signal` once for each signal caught since CatchShutdownSignals (also
// those caught before it was made), or `on_reload` for a SIGHUP when that is given, from the
// event loop of the thread that made it. Needs the application object and
// CatchShutdownSignals; one instance at a time.
class ShutdownSignals : public QObject {
 public:
  explicit ShutdownSignals(std::function<void()> on_signal, std::function<void()> on_reload = {},
                           QObject* parent = nullptr);
  ~ShutdownSignals() override;

 private:
  void Drain();

  std::function<void()> on_signal_;
  std::function<void()> on_reload_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace app
