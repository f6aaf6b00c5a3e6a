// Fakes of the two client interfaces for the scheduler's tests: each records every call it gets
// and every event it raises in one shared log, in order, and runs the steps scripted for the
// call. No sockets, no files.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fetch/ftp_transfer.h"
#include "fetch/http_transfer.h"

namespace queue_test {

// One thing a fake does inside a call, in script order.
struct Step {
  enum Kind {
    kSuccess,
    kFailure,
    kInvalidHost,
    kConnectionFailed,      // FTP only
    kError,                 // FTP only: OnError(number, text)
    kAuthenticationNeeded,  // FTP only
    kThrow,                 // core::Error(text) leaves the call
    kShortage,              // core::ELocalShortage(text) leaves the call
    kWait,                  // the client waits: runs CallLog::wait, as the event loop would
  };
  Kind kind;
  std::string text{};
  uint16_t number = 0;
};
using Script = std::vector<Step>;

struct CallLog {
  // Each entry, with note() appended when a note is set.
  void Add(const std::string& entry);

  std::vector<std::string> entries;
  std::function<std::string()> note;
  std::function<void()> wait;
};

// Logs "http.Get <url> host=<Host> body=<Body>", "http.Disconnect" and "http.Abort"; an event is
// logged as "http.On<Event>" before it runs, and "Handled" after it when its handler set that. A
// failure step's text becomes FailureCause.
class FakeHttp : public fetch::HttpTransfer {
 public:
  explicit FakeHttp(CallLog& log) : log_(log) {}
  void Get(const std::string& url) override;
  void Disconnect() override;
  void Abort() override;

  Script get;  // run by every Get

 private:
  CallLog& log_;
};

// Logs "ftp.Connect host=<Host> user=<UserID> password=<Password>",
// "ftp.Download <RemotePath> <LocalName>", "ftp.Disconnect" and "ftp.Abort", and the events as
// FakeHttp does; after OnAuthenticationNeeded also "UserID=<UserID>".
class FakeFtp : public fetch::FtpTransfer {
 public:
  explicit FakeFtp(CallLog& log) : log_(log) {}
  void Connect() override;
  void Download(const std::string& RemotePath, const std::string& LocalName) override;
  void Disconnect() override;
  void Abort() override;

  Script connect;   // run by every Connect
  Script download;  // run by every Download

 private:
  void Run(const Script& script);
  CallLog& log_;
};

}  // namespace queue_test
