#include "fetch/ftp_client.h"

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include "fetch/body_pipe.h"
#include "fetch/local_file.h"
#include "fetch/port_argument.h"
#include "net/resolve.h"
#include "net/socket_error.h"

namespace fetch {
namespace {

const char kClosedText[] = "Connection closed by server";
const char kBadReplyText[] = "Invalid reply from the FTP server";
const char kBadCommandText[] = "Line break in an FTP command";

// Sets a flag for the lifetime of a call and restores the caller's value, so that calls nested
// through the events (Disconnect inside Download) leave Busy() as the outer call needs it.
class BusyScope {
 public:
  explicit BusyScope(bool& flag) : flag_(flag), outer_(flag) { flag_ = true; }
  ~BusyScope() { flag_ = outer_; }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  bool& flag_;
  bool outer_;
};

bool IsDownloadRefusal(int code) {
  return code >= 301 && code <= 599;
}
bool IsLoginRefusal(int code) {
  return code >= 401 && code <= 599;
}

}  // namespace

FtpClient::FtpClient(net::Waiter& waiter)
    : waiter_(waiter), control_(waiter), listener_(waiter), data_(waiter) {}

FtpClient::~FtpClient() {
  // Events may point at objects that are already gone; end quietly.
  data_.Close();
  listener_.Close();
  control_.Close();
}

void FtpClient::Connect() {
  BusyScope busy(busy_);
  for (net::Socket* socket : {&control_, &listener_, &data_}) socket->Rearm();
  Disconnect();  // a connection an earlier attempt left open
  outcome_recorded_ = false;
  reader_.Clear();

  // 1. Address.
  std::optional<in_addr> addr = net::ResolveIpv4(Host, waiter_);
  if (!addr) {
    outcome_recorded_ = true;
    bool handled = false;
    if (OnInvalidHost) OnInvalidHost(handled);
    throw net::ESockError("Null Remote Address");
  }

  // 2. TCP connection.
  net::Socket::ConnectResult result;
  try {
    result = control_.Connect(*addr, Port, TimeOut);
  } catch (const net::ESockError& e) {
    control_.Close();
    RaiseError(e.Code());
    throw;
  }
  if (result != net::Socket::ConnectResult::kConnected) {
    control_.Close();
    RaiseConnectionFailed();
    throw net::ESockError(result == net::Socket::ConnectResult::kTimedOut ? "Connection Timed out"
                                                                          : "Connection Failed");
  }

  // 3. Greeting.
  FtpReply reply;
  LoginExchange({}, reply);
  if (reply.code >= 401) LoginRefused(reply);

  // 4. Missing login data. The handler either names a user or records the outcome, and the
  // program's handler records it by ending the connection from inside the event.
  if (UserID.empty() || Password.empty()) {
    bool handled = false;
    if (OnAuthenticationNeeded) OnAuthenticationNeeded(handled);
    if (outcome_recorded_ || !control_.IsOpen() || UserID.empty()) {
      outcome_recorded_ = true;
      EndAttempt();
      return;
    }
  }

  // 5. and 6. Login; no ACCT, whatever the server asks.
  LoginExchange("USER " + UserID, reply);
  if (IsLoginRefusal(reply.code)) LoginRefused(reply);
  if (reply.code != 331) return;
  LoginExchange("PASS " + Password, reply);
  if (IsLoginRefusal(reply.code)) LoginRefused(reply);
}

void FtpClient::Download(const std::string& RemotePath, const std::string& LocalName) {
  if (Ended()) return;
  BusyScope busy(busy_);

  // 7. Whatever the server sent beyond the login replies is no answer to what follows.
  reader_.Clear();
  control_.DropPending(kMaxPiece);

  // 8. Listening socket on every local address, port of the system's choosing.
  sockaddr_in local{};
  sockaddr_in listening{};
  try {
    listener_.Listen(0, 1);
    local = control_.LocalAddress();
    listening = listener_.LocalAddress();
  } catch (const net::ESockError& e) {
    RaiseError(e.Code());
    EndAttempt();
    return;
  }

  // 9. and 10. PORT and RETR; the file comes in the server's default representation.
  FtpReply reply;
  if (!DownloadExchange("PORT " + PortArgument(local.sin_addr, ntohs(listening.sin_port)), reply))
    return;
  if (IsDownloadRefusal(reply.code)) return RaiseFailure(reply.line);
  if (!DownloadExchange("RETR " + RemotePath, reply)) return;
  if (IsDownloadRefusal(reply.code)) return RaiseFailure(reply.line);
  const uint64_t total = AnnouncedSize(reply.line);

  // 11. and 12. Data connection and the file.
  if (!AcceptDataConnection()) return;
  if (!IsBareFileName(LocalName, "/")) return RaiseFailure("Cannot create file " + LocalName);
  ReceiveInto(LocalName, total);
  if (Ended()) return;

  // 13. Completion reply.
  Io io = ReadReply(reply);
  if (io == Io::kSocketError) {
    RaiseError(last_error_);
    EndAttempt();
    return;
  }
  if (io == Io::kTimedOut) return RaiseFailure(net::SocketErrorText(10060));
  if (io == Io::kClosed) return RaiseFailure(kClosedText);
  if (io != Io::kOk) return RaiseFailure(kBadReplyText);
  if (IsDownloadRefusal(reply.code)) return RaiseFailure(reply.line);
  RaiseSuccess();
  EndAttempt();
}

void FtpClient::Abort() {
  for (net::Socket* socket : {&data_, &listener_, &control_}) socket->Abort();
}

void FtpClient::Disconnect() {
  data_.Close();
  listener_.Close();
  // The QUIT exchange pumps events; a Disconnect from inside them leaves it to this one.
  if (!control_.IsOpen() || quitting_) return;
  BusyScope busy(busy_);
  quitting_ = true;
  reader_.Clear();
  control_.DropPending(kMaxPiece);
  FtpReply reply;
  if (Send("QUIT") == Io::kOk) ReadReply(reply);  // the answer changes nothing
  control_.Close();
  reader_.Clear();
  quitting_ = false;
}

FtpClient::Io FtpClient::Send(const std::string& line) {
  // A line break inside would let the text after it reach the server as a command of its own.
  if (line.find_first_of("\r\n") != std::string::npos) return Io::kBadCommand;
  try {
    control_.SendAll(line + "\r\n", TimeOut);
    return Io::kOk;
  } catch (const net::ESockTimeout&) {
    return Io::kTimedOut;
  } catch (const net::ESockError& e) {
    last_error_ = e.Code();
    return Io::kSocketError;
  }
}

FtpClient::Io FtpClient::ReadReply(FtpReply& reply) {
  buffer_.resize(kMaxPiece);
  net::ProgressLimit limit(TimeOut);
  for (;;) {
    switch (reader_.Next(reply)) {
      case FtpReplyReader::Result::kReply:
        return Io::kOk;
      case FtpReplyReader::Result::kTooLong:
      case FtpReplyReader::Result::kMalformed:
        return Io::kBadReply;
      case FtpReplyReader::Result::kNeedMore:
        break;
    }
    size_t n = 0;
    try {
      n = control_.Read(buffer_.data(), kMaxPiece, limit);
    } catch (const net::ESockTimeout&) {
      return Io::kTimedOut;
    } catch (const net::ESockError& e) {
      last_error_ = e.Code();
      return Io::kSocketError;
    }
    if (n == 0) return Io::kClosed;
    reader_.Feed(std::string_view(buffer_.data(), n));
  }
}

void FtpClient::LoginExchange(const std::string& command, FtpReply& reply) {
  Io io = command.empty() ? Io::kOk : Send(command);
  if (io == Io::kOk) io = ReadReply(reply);
  if (io == Io::kOk) return;
  if (io == Io::kSocketError) {
    int code = last_error_;
    RaiseError(code);
    EndAttempt();
    throw net::ESockError(code);
  }
  RaiseConnectionFailed();
  EndAttempt();
  if (io == Io::kTimedOut) throw net::ESockTimeout();
  if (io == Io::kClosed) throw core::Error(kClosedText);
  if (io == Io::kBadCommand) throw core::Error(kBadCommandText);
  throw core::Error(kBadReplyText);
}

void FtpClient::LoginRefused(const FtpReply& reply) {
  RaiseConnectionFailed();
  EndAttempt();
  throw FTPException(reply.line);
}

bool FtpClient::DownloadExchange(const std::string& command, FtpReply& reply) {
  Io io = Send(command);
  if (io == Io::kOk) io = ReadReply(reply);
  switch (io) {
    case Io::kOk:
      return true;
    case Io::kSocketError:
      RaiseError(last_error_);
      EndAttempt();
      return false;
    case Io::kTimedOut:
      RaiseFailure(net::SocketErrorText(10060));
      return false;
    case Io::kClosed:
      RaiseFailure(kClosedText);
      return false;
    case Io::kBadCommand:
      RaiseFailure(kBadCommandText);
      return false;
    case Io::kBadReply:
      break;
  }
  RaiseFailure(kBadReplyText);
  return false;
}

bool FtpClient::AcceptDataConnection() {
  in_addr server{};
  try {
    server = control_.PeerAddress().sin_addr;
  } catch (const net::ESockError& e) {
    RaiseError(e.Code());
    EndAttempt();
    return false;
  }
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + TimeOut;
  for (;;) {
    auto left = std::max(net::Millis(0), std::chrono::ceil<net::Millis>(deadline - Clock::now()));
    net::Socket incoming(waiter_);
    try {
      incoming = listener_.Accept(left);
    } catch (const net::ESockError&) {
      RaiseFailure("Error creating Data Connection");
      return false;
    }
    bool from_server = false;
    try {
      from_server = incoming.PeerAddress().sin_addr.s_addr == server.s_addr;
    } catch (const net::ESockError&) {
      // gone already: no connection of the server's
    }
    if (from_server) {
      data_ = std::move(incoming);
      break;
    }
    // Anyone else is closed at once (leaving the scope); the server may still come.
  }
  listener_.Close();
  return true;
}

void FtpClient::ReceiveInto(const std::string& local_name, uint64_t total) {
  LocalFile file;
  if (!file.Create(local_name)) return RaiseFailure("Cannot create file " + local_name);
  BodyPipe pipe;
  net::ProgressLimit limit(TimeOut);
  uint64_t received = 0;
  for (;;) {
    size_t n = 0;
    try {
      n = pipe.MovePiece(data_, file, limit);
    } catch (const net::ESockTimeout&) {
      file.Close();
      return RaiseFailure(net::SocketErrorText(10060));
    } catch (const net::ESockError& e) {
      file.Close();
      RaiseError(e.Code());
      EndAttempt();
      return;
    } catch (const core::Error& e) {  // the file could not take the bytes
      file.Close();
      return RaiseFailure(e.what());
    }
    if (n == 0) break;
    received += n;
    if (OnProgress) OnProgress(local_name, received, total);
    if (outcome_recorded_) return;  // ended from inside the pump or the progress display
  }
  file.Close();
  data_.Close();
}

void FtpClient::RaiseConnectionFailed() {
  if (outcome_recorded_) return;
  outcome_recorded_ = true;
  if (OnConnectionFailed) OnConnectionFailed();
}

void FtpClient::RaiseError(int code) {
  if (outcome_recorded_) return;
  outcome_recorded_ = true;
  data_.Close();
  listener_.Close();
  if (OnError) OnError(static_cast<uint16_t>(code), net::SocketErrorMessage(code));
}

void FtpClient::RaiseFailure(const std::string& text) {
  if (outcome_recorded_) return;
  outcome_recorded_ = true;
  data_.Close();
  listener_.Close();
  bool handled = false;
  if (OnFailure) OnFailure(handled);
  EndAttempt();
  if (!handled) throw core::Error(text);
}

void FtpClient::RaiseSuccess() {
  if (outcome_recorded_) return;
  outcome_recorded_ = true;
  if (OnSuccess) OnSuccess();
}

void FtpClient::EndAttempt() {
  Disconnect();
}

}  // namespace fetch
