// What the service manager is told when systemd runs the program (Type=notify): ready once the
// listener listens, reloading while a SIGHUP is applied, stopping once a close request came, and,
// when the unit sets WatchdogSec, a watchdog ping from the window's thread, so that a thread that
// hangs gets the program restarted. Without NOTIFY_SOCKET every call does nothing.
#pragma once

#include <QObject>
#include <QTimer>

namespace app {

class ServiceManager : public QObject {
 public:
  // Starts the pings at half the watchdog's interval when the manager asks for them.
  ServiceManager();
  ~ServiceManager() override;

  // READY=1, the first time only.
  void Ready();
  // Around a SIGHUP's reload once ready: RELOADING=1, then READY=1 when it is over (also when
  // the file was not used), so that the manager sees when the reload ended.
  void Reloading();
  void Reloaded();
  void Stopping();

 private:
  QTimer watchdog_;
  bool ready_ = false;
  bool reloading_ = false;
};

}  // namespace app
