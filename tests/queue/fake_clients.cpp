#include "tests/queue/fake_clients.h"

#include <gtest/gtest.h>

#include "core/errors.h"

namespace queue_test {
namespace {

// Raises an event that has a Handled argument and logs what the handler left in it.
void RaiseHandled(CallLog& log, const std::string& name, const std::function<void(bool&)>& event) {
  log.Add(name);
  bool handled = false;
  if (event) event(handled);
  if (handled) log.Add("Handled");
}

void Raise(CallLog& log, const std::string& name, const std::function<void()>& event) {
  log.Add(name);
  if (event) event();
}

// The steps every fake knows; false for a step the caller must run itself.
bool RunCommonStep(CallLog& log, const Step& step) {
  switch (step.kind) {
    case Step::kThrow:
      log.Add("throw " + step.text);
      throw core::Error(step.text);
    case Step::kShortage:
      log.Add("shortage " + step.text);
      throw core::ELocalShortage(step.text);
    case Step::kWait:
      if (log.wait) log.wait();
      return true;
    default:
      return false;
  }
}

}  // namespace

void CallLog::Add(const std::string& entry) {
  entries.push_back(note ? entry + note() : entry);
}

void FakeHttp::Get(const std::string& url) {
  log_.Add("http.Get " + url + " host=" + Host + " body=" + Body);
  for (const Step& step : get) {
    if (RunCommonStep(log_, step)) continue;
    switch (step.kind) {
      case Step::kSuccess:
        Raise(log_, "http.OnSuccess", OnSuccess);
        break;
      case Step::kFailure:
        FailureCause = step.text;
        Raise(log_, "http.OnFailure", OnFailure);
        break;
      case Step::kInvalidHost:
        RaiseHandled(log_, "http.OnInvalidHost", OnInvalidHost);
        break;
      default:
        ADD_FAILURE() << "an HTTP client has no such event: " << step.kind;
    }
  }
}

void FakeHttp::Disconnect() {
  log_.Add("http.Disconnect");
}

void FakeHttp::Abort() {
  log_.Add("http.Abort");
}

void FakeFtp::Connect() {
  log_.Add("ftp.Connect host=" + Host + " user=" + UserID + " password=" + Password);
  Run(connect);
}

void FakeFtp::Download(const std::string& RemotePath, const std::string& LocalName) {
  log_.Add("ftp.Download " + RemotePath + " " + LocalName);
  Run(download);
}

void FakeFtp::Disconnect() {
  log_.Add("ftp.Disconnect");
}

void FakeFtp::Abort() {
  log_.Add("ftp.Abort");
}

void FakeFtp::Run(const Script& script) {
  for (const Step& step : script) {
    if (RunCommonStep(log_, step)) continue;
    switch (step.kind) {
      case Step::kSuccess:
        Raise(log_, "ftp.OnSuccess", OnSuccess);
        break;
      case Step::kFailure:
        RaiseHandled(log_, "ftp.OnFailure", OnFailure);
        break;
      case Step::kInvalidHost:
        RaiseHandled(log_, "ftp.OnInvalidHost", OnInvalidHost);
        break;
      case Step::kConnectionFailed:
        Raise(log_, "ftp.OnConnectionFailed", OnConnectionFailed);
        break;
      case Step::kError:
        log_.Add("ftp.OnError");
        if (OnError) OnError(step.number, step.text);
        break;
      case Step::kAuthenticationNeeded:
        RaiseHandled(log_, "ftp.OnAuthenticationNeeded", OnAuthenticationNeeded);
        log_.Add("UserID=" + UserID);
        break;
      default:
        ADD_FAILURE() << "unknown step " << step.kind;
    }
  }
}

}  // namespace queue_test
