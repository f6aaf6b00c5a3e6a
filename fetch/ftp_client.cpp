#include "fetch/ftp_client.h"

#include <arpa/inet.h>
#include <poll.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "core/flag_up.h"
#include "fetch/body_pipe.h"
#include "fetch/control_bytes.h"
#include "fetch/download_folder.h"
#include "fetch/ftp_announced_size.h"
#include "fetch/host_port.h"
#include "fetch/ip_literal.h"
#include "fetch/local_file.h"
#include "fetch/port_argument.h"
#include "net/resolve.h"
#include "net/socket_error.h"
#include "net/wait_any.h"

namespace fetch {
namespace {

const char kClosedText[] = "Connection closed by server";
const char kBadReplyText[] = "Invalid reply from the FTP server";
constexpr size_t kKeptReply = 256;  // bytes of LastReply
const char kBadCommandText[] = "Control byte in an FTP command";
const char kDataConnectionText[] = "Error creating Data Connection";

bool IsDownloadRefusal(int code) {
  return code >= 301 && code <= 599;
}
bool IsLoginRefusal(int code) {
  return code >= 401 && code <= 599;
}
bool IsPreliminary(int code) {
  return code >= 100 && code <= 199;
}

// Whether `incoming` comes from `server`; one that is gone already does not.
bool FromServer(const net::Socket& incoming, const net::Address& server) {
  const std::optional<net::Address> peer = incoming.PeerEndpointIfAny();
  return peer && peer->SameHost(server);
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
  OpenDownloadFolder(Folder);  // a folder that cannot take the file holds the URL, unasked
  core::FlagUp busy(busy_);
  for (net::Socket* socket : {&control_, &listener_, &data_}) socket->Rearm();
  abort_.Rearm();
  Disconnect();  // a connection an earlier attempt left open
  attempt_ = Attempt::kRunning;
  control_broken_ = false;
  reader_.Clear();
  last_reply_.clear();
  FailureCause.clear();
  OpenControl();
  if (attempt_ == Attempt::kRunning) Login();
  // An abort that came after the last reply was read: the attempt still ends with an outcome.
  if (attempt_ == Attempt::kAborted) {
    RaiseError(net::kWsaConnAborted);
    EndAttempt();
    throw net::ESockError(net::kWsaConnAborted);
  }
}

void FtpClient::OpenControl() {
  // A port written after the host ("h:2121") replaces Port.
  const HostPort target = SplitHostPort(Host, Port);
  if (!target.port || *target.port < 1 || *target.port > 65535) {
    RaiseConnectionFailed();
    if (!target.port) throw core::EConvertError::NotAnInteger(target.port_text);
    throw net::ESockError("Connection Failed");
  }

  // 1. Addresses, in the resolver's order.
  std::vector<net::Address> addresses;
  try {
    addresses = net::Resolve(BareHost(target.host), waiter_, &abort_);
  } catch (const net::ESockError& e) {  // aborted
    RaiseError(e.Code());
    throw;
  }
  if (addresses.empty()) {
    attempt_ = Attempt::kOutcome;
    bool handled = false;
    if (OnInvalidHost) OnInvalidHost(handled);
    throw net::ESockError("Null Remote Address");
  }

  // 2. TCP connection.
  net::Socket::ConnectResult result;
  try {
    for (net::Address& a : addresses) a = a.WithPort(static_cast<uint16_t>(*target.port));
    result = control_.ConnectFirst(addresses, TimeOut);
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
}

void FtpClient::Login() {
  // 3. Greeting (RFC 959 lets "120 Service ready in nnn minutes" come first).
  FtpReply reply;
  LoginExchange({}, reply);
  if (reply.code >= 401) LoginRefused(reply);

  // 4. Missing login data. The handler either names a user or records the outcome (the
  // program's handler ends the connection from inside the event: Disconnect).
  if (UserID.empty() || Password.empty()) {
    bool handled = false;
    if (OnAuthenticationNeeded) OnAuthenticationNeeded(handled);
    if (attempt_ != Attempt::kRunning) return;
    if (UserID.empty()) {  // neither: nobody to log in
      RaiseConnectionFailed();
      return EndAttempt();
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
  // A Disconnect nested through the events leaves Busy() up for this call.
  core::FlagUp busy(busy_);
  if (OnConnected) OnConnected();

  // 7. Whatever the server sent beyond the login replies is no answer to what follows.
  reader_.Clear();
  control_.DropPending(kMaxPiece);

  // Binary type: in the protocol's default ASCII type, servers such as proftpd and pure-ftpd
  // send each LF as CR LF, and a binary file would arrive changed.
  FtpReply reply;
  if (!DownloadExchange("TYPE I", reply)) return;
  if (IsDownloadRefusal(reply.code)) return RaiseFailure(reply.line);

  // 8. Listening socket on every local address of the control connection's family, port of the
  // system's choosing.
  net::Address data_port;
  try {
    const net::Address local = control_.LocalEndpoint();
    listener_.Listen(net::Address::Any(local.Family()), 1);
    data_port = local.WithPort(listener_.LocalEndpoint().Port());
  } catch (const net::ESockError& e) {
    RaiseError(e.Code());
    EndAttempt();
    return;
  }

  // 9. and 10. PORT (EPRT over IPv6) and RETR.
  if (!DownloadExchange(DataPortCommand(data_port), reply)) return;
  if (IsDownloadRefusal(reply.code)) return RaiseFailure(reply.line);
  if (!DownloadExchange("RETR " + RemotePath, reply)) return;
  if (IsDownloadRefusal(reply.code)) return RaiseFailure(reply.line);
  const uint64_t announced = AnnouncedSize(reply.line);

  // 11. and 12. Data connection and the file.
  std::optional<FtpReply> completion;
  if (!AcceptDataConnection(completion)) return;
  if (!IsBareFileName(LocalName, "/")) return RaiseFailure("Cannot create file " + LocalName);
  LocalFile file;  // ends as a failure unless committed
  const uint64_t received = ReceiveInto(file, LocalName, announced);
  if (Ended()) return;

  // 13. Completion reply, unless it came before the data connection.
  if (completion) {
    reply = *completion;
  } else if (Io io = ReadReply(reply); io != Io::kOk) {
    return RaiseDownloadIo(io);
  }
  if (IsDownloadRefusal(reply.code)) return RaiseFailure(reply.line);
  // A data connection that ends early looks like the end of the file; the announced size tells.
  if (received < announced) {
    FailureCause = "The data ended after " + std::to_string(received) + " of " +
                   std::to_string(announced) + " bytes";
    return RaiseFailure(FailureCause);
  }
  if (!file.Commit()) return RaiseFailure("Cannot create file " + LocalName);
  RaiseSuccess();
  EndAttempt();
}

void FtpClient::Abort() {
  if (attempt_ == Attempt::kRunning) attempt_ = Attempt::kAborted;
  for (net::Socket* socket : {&data_, &listener_, &control_}) socket->Abort();
  abort_.Abort();
}

void FtpClient::Disconnect() {
  // Inside an attempt only a handler calls this, to end the attempt it has recorded.
  if (attempt_ == Attempt::kRunning || attempt_ == Attempt::kAborted) attempt_ = Attempt::kOutcome;
  data_.Close();
  listener_.Close();
  // The QUIT exchange pumps events; a Disconnect from inside them leaves it to this one.
  if (!control_.IsOpen() || quitting_) return;
  core::FlagUp busy(busy_);
  quitting_ = true;
  // A connection that timed out, was reset or was closed would only make QUIT wait in vain.
  if (!control_broken_) Quit();
  control_.Close();
  reader_.Clear();
  quitting_ = false;
}

void FtpClient::Quit() {
  reader_.Clear();
  control_.DropPending(kMaxPiece);
  const net::Millis limit = std::min(QuitTimeOut, TimeOut);
  FtpReply reply;
  if (Send("QUIT", limit) == Io::kOk) ReadReply(reply, Clock::now() + limit);  // changes nothing
}

template <typename Op>
FtpClient::Io FtpClient::OnControl(Op op) {
  try {
    op();
    return Io::kOk;
  } catch (const net::ESockTimeout&) {
    control_broken_ = true;
    return Io::kTimedOut;
  } catch (const net::ESockError& e) {
    control_broken_ = true;
    last_error_ = e.Code();
    return Io::kSocketError;
  }
}

FtpClient::Io FtpClient::Send(const std::string& line, net::Millis limit) {
  // A line break inside would let the text after it reach the server as a command of its own;
  // other control bytes have no place in a command either.
  if (HoldsControlByte(line)) return Io::kBadCommand;
  return OnControl([&] { control_.SendAll(line + "\r\n", limit); });
}

FtpClient::Io FtpClient::ReadReply(FtpReply& reply, Clock::time_point deadline) {
  buffer_.resize(kMaxPiece);
  net::ProgressLimit limit(TimeOut, Clock::now(), deadline);
  for (;;) {
    switch (reader_.Next(reply)) {
      case FtpReplyReader::Result::kReply:
        // QUIT's answer says nothing about how the attempt went.
        if (!quitting_)
          last_reply_ =
              reply.line.substr(0, std::min(reply.line.find_first_of("\r\n"), kKeptReply));
        return Io::kOk;
      case FtpReplyReader::Result::kTooLong:
      case FtpReplyReader::Result::kMalformed:
        return Io::kBadReply;
      case FtpReplyReader::Result::kNeedMore:
        break;
    }
    size_t n = 0;
    if (Io io = OnControl([&] { n = control_.Read(buffer_.data(), kMaxPiece, limit); });
        io != Io::kOk)
      return io;
    if (n == 0) {
      control_broken_ = true;
      return Io::kClosed;
    }
    reader_.Feed(std::string_view(buffer_.data(), n));
  }
}

FtpClient::Io FtpClient::Exchange(const std::string& command, FtpReply& reply) {
  const Io io = Send(command, TimeOut);
  return io == Io::kOk ? ReadReply(reply) : io;
}

FtpClient::Io FtpClient::ReadGreeting(FtpReply& reply) {
  const auto deadline = Clock::now() + TimeOut;
  Io io;
  do {
    io = ReadReply(reply, deadline);
  } while (io == Io::kOk && IsPreliminary(reply.code));
  return io;
}

void FtpClient::LoginExchange(const std::string& command, FtpReply& reply) {
  const Io io = command.empty() ? ReadGreeting(reply) : Exchange(command, reply);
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
  const Io io = Exchange(command, reply);
  if (io != Io::kOk) RaiseDownloadIo(io);
  return io == Io::kOk;
}

void FtpClient::RaiseDownloadIo(Io io) {
  switch (io) {
    case Io::kSocketError:
      RaiseError(last_error_);
      return EndAttempt();
    case Io::kTimedOut:
      return RaiseFailure(net::SocketErrorText(net::kWsaTimedOut));
    case Io::kClosed:
      return RaiseFailure(kClosedText);
    case Io::kBadCommand:
      return RaiseFailure(kBadCommandText);
    case Io::kOk:
    case Io::kBadReply:
      break;
  }
  RaiseFailure(kBadReplyText);
}

bool FtpClient::AcceptDataConnection(std::optional<FtpReply>& completion) {
  net::Address server;
  try {
    server = control_.PeerEndpoint();
  } catch (const net::ESockError& e) {
    RaiseError(e.Code());
    EndAttempt();
    return false;
  }
  const auto deadline = Clock::now() + TimeOut;
  for (;;) {
    std::optional<net::Socket> incoming;
    try {
      incoming = listener_.AcceptWaiting();
    } catch (const core::Error&) {  // a socket error or a shortage alike
      RaiseFailure(kDataConnectionText);
      return false;
    }
    if (incoming && FromServer(*incoming, server)) {
      data_ = std::move(*incoming);
      listener_.Close();
      return true;
    }
    if (incoming) continue;  // anyone else is closed at once; the server may still come
    if (!AwaitDataOrControl(deadline, completion)) return false;
  }
}

bool FtpClient::AwaitDataOrControl(Clock::time_point deadline,
                                   std::optional<FtpReply>& completion) {
  // A server that gives up on the data connection says so on the control connection.
  if (!completion && !reader_.Empty()) return HearControl(completion);
  pollfd fds[] = {{listener_.Fd(), POLLIN, 0}, {completion ? -1 : control_.Fd(), POLLIN, 0}};
  const auto left = net::MillisUntil(deadline);
  if (left.count() <= 0 || net::WaitAny(waiter_, fds, left, &abort_) == 0) {
    RaiseFailure(kDataConnectionText);
    return false;
  }
  if (attempt_ == Attempt::kOutcome) return false;  // ended by a handler that the wait ran
  if (!listener_.IsOpen() || !control_.IsOpen()) {
    RaiseFailure(kDataConnectionText);
    return false;
  }
  // A waiting connection goes first: a server may close the control connection right after.
  return fds[0].revents != 0 || fds[1].revents == 0 || HearControl(completion);
}

bool FtpClient::HearControl(std::optional<FtpReply>& completion) {
  FtpReply reply;
  const Io io = ReadReply(reply);
  if (io != Io::kOk) {
    RaiseDownloadIo(io);
    return false;
  }
  if (IsDownloadRefusal(reply.code)) {
    RaiseFailure(reply.line);
    return false;
  }
  if (!IsPreliminary(reply.code)) completion = reply;
  return true;
}

uint64_t FtpClient::ReceiveInto(LocalFile& file, const std::string& local_name,
                                uint64_t announced) {
  uint64_t received = 0;
  if (!file.Create(Folder, local_name)) {
    RaiseFailure("Cannot create file " + local_name);
    return received;
  }
  BodyPipe pipe;
  net::ProgressLimit limit(TimeOut);
  for (;;) {
    size_t n = 0;
    try {
      n = pipe.MovePiece(data_, file, limit);
    } catch (const net::ESockTimeout&) {
      RaiseFailure(net::SocketErrorText(net::kWsaTimedOut));
      return received;
    } catch (const net::ESockError& e) {
      RaiseError(e.Code());
      EndAttempt();
      return received;
    } catch (const core::ELocalShortage&) {
      throw;
    } catch (const core::Error& e) {  // the file could not take the bytes
      RaiseFailure(e.what());
      return received;
    }
    if (n == 0) break;
    received += n;
    if (OnProgress) OnProgress(local_name, received, announced);
    if (Ended()) return received;  // ended or aborted from inside the pump or the progress display
  }
  data_.Close();
  return received;
}

void FtpClient::RaiseConnectionFailed() {
  if (attempt_ == Attempt::kOutcome) return;
  attempt_ = Attempt::kOutcome;
  if (OnConnectionFailed) OnConnectionFailed();
}

void FtpClient::RaiseError(int code) {
  if (attempt_ == Attempt::kOutcome) return;
  attempt_ = Attempt::kOutcome;
  data_.Close();
  listener_.Close();
  if (OnError) OnError(static_cast<uint16_t>(code), net::SocketErrorMessage(code));
}

void FtpClient::RaiseFailure(const std::string& text) {
  if (attempt_ == Attempt::kOutcome) return;
  attempt_ = Attempt::kOutcome;
  data_.Close();
  listener_.Close();
  bool handled = false;
  if (OnFailure) OnFailure(handled);
  EndAttempt();
  if (!handled) throw core::Error(text);
}

void FtpClient::RaiseSuccess() {
  if (attempt_ == Attempt::kAborted)
    return RaiseError(net::kWsaConnAborted);  // the abort came first
  if (attempt_ == Attempt::kOutcome) return;
  attempt_ = Attempt::kOutcome;
  if (OnSuccess) OnSuccess();
}

bool FtpClient::Ended() {
  if (attempt_ == Attempt::kAborted) {
    RaiseError(net::kWsaConnAborted);
    EndAttempt();
  }
  return attempt_ != Attempt::kRunning;
}

void FtpClient::EndAttempt() {
  Disconnect();
}

}  // namespace fetch
