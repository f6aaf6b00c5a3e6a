#include "intake/message_server.h"

#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "core/unique_fd.h"
#include "intake/accepting_threads.h"
#include "intake/serving_state.h"
#include "intake/wake_fd.h"
#include "net/socket.h"

namespace intake {
namespace {

constexpr int kHandOverDelayMs = 10;
// A batch's vector stays below glibc's 128 KiB for mapping a block: the free of a mapped one
// raises that bound for good, and blocks up to its size then come from the heap, which the
// lists' growth between them scatters (8-12 MiB more at the peak of 64 senders, measured).
constexpr size_t kBatchMost = 1024;
constexpr int kListenRetryMs = 2000;
constexpr auto kShutdownWait = std::chrono::seconds(5);

void RaiseOpenFilesLimit() {
  static std::once_flag once;
  std::call_once(once, [] {
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
      lim.rlim_cur = lim.rlim_max;
      setrlimit(RLIMIT_NOFILE, &lim);
    }
  });
}

// Wakes a thread through the kernel: other threads must not touch Qt objects.
std::function<void()> Waker(int fd) {
  return [fd] { SignalWake(fd); };
}

}  // namespace

class MessageServer::Impl {
 public:
  Impl(MessageServer& owner, Options options) : owner_(owner) {
    RaiseOpenFilesLimit();
    wake_fd_.Reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!listener_.TryOpen() || !wake_fd_)
      throw core::Error("Initializaton of windows sockets failed");
    state_ = std::make_shared<ServingState>(Waker(wake_fd_.Get()));
    state_->after_reply_attempt = std::move(options.after_reply_attempt);
    accepting_ = std::make_unique<AcceptingThreads>(state_);
    SetLimits(ListenerLimits::ForThisProcess());
    ui_ = std::make_unique<QObject>();
    wake_notifier_ = std::make_unique<QSocketNotifier>(wake_fd_.Get(), QSocketNotifier::Read);
    QObject::connect(wake_notifier_.get(), &QSocketNotifier::activated, ui_.get(),
                     [this] { ArmDrain(); });
    drain_.setSingleShot(true);
    drain_.setInterval(kHandOverDelayMs);
    QObject::connect(&drain_, &QTimer::timeout, ui_.get(), [this] { Drain(); });
    retry_.setInterval(kListenRetryMs);
    QObject::connect(&retry_, &QTimer::timeout, ui_.get(), [this] { Retry(); });
  }

  ~Impl() {
    // Messages already taken in are handed over when the owner stopped first, dropped else.
    StopListening();
    state_->hand_over.Close();  // no wake after this, so the descriptor may go
    wake_notifier_.reset();
    wake_fd_.Reset();
    state_->live.ShutdownAll();
    state_->live.WaitUntilEmpty(kShutdownWait);
  }

  void Disconnect() {
    const bool was_up = listening_ || retry_.isActive();
    StopListening();
    listener_.TryOpen();
    if (was_up) Tell(ListenerState::Kind::kStopped);
  }

  void Listen(int32_t port, bool loopback_only, int backlog) {
    if (port < 0 || port > 65535) throw core::ERangeError();
    port_ = static_cast<uint16_t>(port);
    loopback_only_ = loopback_only;
    backlog_ = backlog;
    const bool was_listening = listening_;
    const core::Answer<> started = StartListening();
    if (started) {
      retry_.stop();
      if (!was_listening) Tell(ListenerState::Kind::kListening);
      return;
    }
    if (retry_.isActive()) return;
    // Told once, not at every retry: the window shows nothing of the listener.
    Tell(ListenerState::Kind::kRetrying, started.Why(), denied_);
    told_reason_ = started.Why();
    retry_.start();
  }

  void SetLimits(const ListenerLimits& limits) { state_->SetLimits(limits); }

  void Stop(std::chrono::milliseconds grace) {
    // Not told: the owner's record says why the program stops listening.
    StopListening();
    stopped_ = true;
    const auto until = std::chrono::steady_clock::now() + grace;
    while (state_->live.AnyReading() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    state_->live.ShutdownAll();
    state_->live.WaitUntilEmpty(kShutdownWait);
    Drain();
  }

  HandOver& Intake() { return state_->hand_over; }
  bool Stopped() const { return stopped_; }

  uint16_t BoundPort() const { return listening_ ? PortOf(listener_) : 0; }

  int OpenConnectionCount() const { return state_->live.Count(); }

 private:
  // The timer's tick: nothing may leave it, so a failure of any kind is one more retry; a
  // reason that differs from the one told (descriptors ran out as the port freed) is told.
  void Retry() noexcept {
    try {
      const core::Answer<> started = StartListening();
      if (started) {
        retry_.stop();
        Tell(ListenerState::Kind::kListening);
        return;
      }
      if (started.Why() == told_reason_) return;
      Tell(ListenerState::Kind::kRetrying, started.Why(), denied_);
      told_reason_ = started.Why();
    } catch (const std::exception&) {
      // Memory lacked even for the reason's text: the next tick tries again.
    }
  }

  void StopListening() {
    retry_.stop();
    CloseDoors();
  }

  void CloseDoors() {
    accepting_->Close();  // no thread touches the sockets after this
    listening_ = false;
    listener_.Close();
    listener6_.Close();
  }

  static uint16_t PortOf(const net::Socket& socket) {
    const std::optional<net::Address> local = socket.LocalEndpointIfAny();
    return local ? local->Port() : 0;
  }

  void Tell(ListenerState::Kind kind, std::string reason = {}, bool denied = false) {
    if (!owner_.OnState) return;
    owner_.OnState({kind, loopback_only_ ? "127.0.0.1" : "0.0.0.0",
                    port_ == 0 ? BoundPort() : port_, std::move(reason), denied});
  }

  // Binds, listens and starts the accepting threads: done once listening, else why not. A
  // socket that failed is replaced by a fresh one for the next try.
  core::Answer<> StartListening() {
    if (listening_) return {};
    if (stopped_) return core::Reason{"the program is ending"};
    core::Answer<> started = OpenDoors();
    if (started) started = StartAccepting();
    if (!started) {
      CloseDoors();
      listener_.TryOpen();
      return started;
    }
    listening_ = true;
    return {};
  }

  // With LoopbackOnly on 127.0.0.1, and on ::1 beside it where the system has IPv6; else on all
  // addresses, of both families through one IPv6 socket where the system has IPv6.
  core::Answer<> OpenDoors() {
    const bool v6 = net::HasIpv6();
    if (loopback_only_) {
      core::Answer<> opened = Door(listener_, net::Address::Loopback(AF_INET, port_), true);
      if (!opened || !v6) return opened;
      // The same port: the one the system picked for port 0.
      return Door(listener6_, net::Address::Loopback(AF_INET6, PortOf(listener_)), true);
    }
    if (!v6) return Door(listener_, net::Address::Any(AF_INET, port_), true);
    listener_.Close();  // the one held is an IPv4 socket
    return Door(listener_, net::Address::Any(AF_INET6, port_), false);
  }

  // Listens on `at` with `socket`; notes whether the system denied this process the port.
  core::Answer<> Door(net::Socket& socket, const net::Address& at, bool v6_only) {
    const net::Socket::ListenAnswer heard = socket.TryListen(at, backlog_, v6_only);
    denied_ = heard.Code() == net::Socket::ListenRefusal::kDenied;
    if (!heard) return core::Reason{heard.Why()};
    return {};
  }

  core::Answer<> StartAccepting() {
    std::vector<net::Socket*> doors{&listener_};
    if (listener6_.IsOpen()) doors.push_back(&listener6_);
    for (net::Socket* door : doors) {
      if (core::Answer<> blocking = door->TrySetBlocking(AcceptingThreads::kQuiet); !blocking)
        return blocking;
    }
    return accepting_->Start(doors);
  }

  // Hand-overs of the next few milliseconds join this batch: one edit of the list serves them.
  void ArmDrain() noexcept {
    ClearWake(wake_fd_.Get());
    if (!drain_.isActive()) drain_.start();
  }

  // A drain that fails for lack of memory leaves the messages waiting and tries again.
  void Drain() noexcept {
    try {
      for (;;) {
        const std::vector<Message> batch = state_->hand_over.Drain(kBatchMost);
        if (!batch.empty() && owner_.OnMessages) owner_.OnMessages(batch);
        if (batch.size() < kBatchMost) break;
      }
    } catch (const std::exception&) {
      drain_.start();
    }
  }

  MessageServer& owner_;
  net::Socket listener_;   // 127.0.0.1, or all addresses
  net::Socket listener6_;  // ::1 beside 127.0.0.1, where the system has IPv6
  core::UniqueFd wake_fd_;
  std::shared_ptr<ServingState> state_;
  std::unique_ptr<AcceptingThreads> accepting_;
  bool listening_ = false;
  std::unique_ptr<QObject> ui_;  // lives on the user-interface thread; context of hand-overs
  std::unique_ptr<QSocketNotifier> wake_notifier_;
  QTimer drain_;             // the batch's few milliseconds
  QTimer retry_;             // tries to listen again while the port cannot be had
  std::string told_reason_;  // of the retrying last told
  uint16_t port_ = 0;
  bool loopback_only_ = false;
  bool denied_ = false;  // of the last failed StartListening
  int backlog_ = 1;
  std::atomic<bool> stopped_{false};  // Stop ran: nothing is accepted any more
};

MessageServer::MessageServer(Options options)
    : impl_(std::make_unique<Impl>(*this, std::move(options))) {}
MessageServer::~MessageServer() = default;

void MessageServer::Disconnect() {
  impl_->Disconnect();
}
void MessageServer::RequireCommit(std::function<void()> waiting) {
  impl_->Intake().RequireCommit(std::move(waiting));
}
HandOver::Uncommitted MessageServer::TakeUncommitted() {
  return impl_->Intake().TakeUncommitted();
}
void MessageServer::Committed(HandOver::Ticket upto, bool stored) {
  impl_->Intake().Committed(upto, stored);
}
void MessageServer::EndCommits() {
  impl_->Intake().EndCommits();
}
bool MessageServer::Deliver(Message message) {
  return !impl_->Stopped() && impl_->Intake().Deliver(std::move(message));
}
void MessageServer::Stop(std::chrono::milliseconds grace) {
  impl_->Stop(grace);
}
void MessageServer::Listen() {
  impl_->Listen(Port, LoopbackOnly, Backlog);
}
uint16_t MessageServer::BoundPort() const {
  return impl_->BoundPort();
}
int MessageServer::OpenConnectionCount() const {
  return impl_->OpenConnectionCount();
}
void MessageServer::SetLimits(const ListenerLimits& limits) {
  impl_->SetLimits(limits);
}

}  // namespace intake
