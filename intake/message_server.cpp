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
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "core/errors.h"
#include "core/unique_fd.h"
#include "intake/accept_loop.h"
#include "intake/serving_state.h"
#include "intake/thread_pool.h"
#include "intake/wake_fd.h"
#include "net/socket.h"

namespace intake {
namespace {

constexpr int kHandOverDelayMs = 10;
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
    wake_fd_.reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    room_fd_.reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!listener_.TryOpen() || !wake_fd_ || !room_fd_)
      throw core::Error("Initializaton of windows sockets failed");
    state_ = std::make_shared<ServingState>(Waker(wake_fd_.get()), Waker(room_fd_.get()));
    state_->after_reply_attempt = std::move(options.after_reply_attempt);
    SetLimits(ListenerLimits::ForThisProcess());
    ui_ = std::make_unique<QObject>();
    wake_notifier_ = std::make_unique<QSocketNotifier>(wake_fd_.get(), QSocketNotifier::Read);
    QObject::connect(wake_notifier_.get(), &QSocketNotifier::activated, ui_.get(),
                     [this] { ArmDrain(); });
    retry_.setInterval(kListenRetryMs);
    QObject::connect(&retry_, &QTimer::timeout, ui_.get(), [this] {
      if (!StartListening().empty()) return;
      retry_.stop();
      Tell(ListenerState::Kind::kListening);
    });
  }

  ~Impl() {
    // Messages already taken in are handed over when the owner stopped first, dropped else.
    StopListening();
    pool_.Close();
    state_->hand_over.Close();  // no wake after this, so the descriptor may go
    wake_notifier_.reset();
    wake_fd_.reset();
    state_->live.ShutdownAll();
    state_->live.WaitUntilEmpty(kShutdownWait);
    room_fd_.reset();  // ShutdownAll ended the room wakes, so the descriptor may go
  }

  void Disconnect() {
    const bool was_up = accepting_ || retry_.isActive();
    StopListening();
    listener_.TryOpen();
    if (was_up) Tell(ListenerState::Kind::kStopped);
  }

  void Listen(int32_t port, bool loopback_only, int backlog) {
    if (port < 0 || port > 65535) throw core::ERangeError();
    port_ = static_cast<uint16_t>(port);
    loopback_only_ = loopback_only;
    backlog_ = backlog;
    const bool was_listening = accepting_ != nullptr;
    std::string reason = StartListening();
    if (reason.empty()) {
      retry_.stop();
      if (!was_listening) Tell(ListenerState::Kind::kListening);
      return;
    }
    if (retry_.isActive()) return;
    // Told once, not at every retry: the window shows nothing of the listener.
    Tell(ListenerState::Kind::kRetrying, std::move(reason));
    retry_.start();
  }

  void SetLimits(const ListenerLimits& limits) {
    state_->SetLimits(limits);
    pool_.SetMaxThreads(static_cast<int>(limits.connections));
  }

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

  uint16_t BoundPort() const {
    if (!accepting_) return 0;
    const std::optional<sockaddr_in> local = listener_.TryLocalAddress();
    return local ? ntohs(local->sin_port) : 0;
  }

  int OpenConnectionCount() const { return state_->live.Count(); }

 private:
  void StopListening() {
    retry_.stop();
    accepting_.reset();  // joins the listener's thread before its socket goes
    listener_.Close();
  }

  void Tell(ListenerState::Kind kind, std::string reason = {}) {
    if (!owner_.OnState) return;
    owner_.OnState({kind, loopback_only_ ? "127.0.0.1" : "0.0.0.0",
                    port_ == 0 ? BoundPort() : port_, std::move(reason)});
  }

  // Binds and listens (opening a socket first when none is held); empty once listening, else
  // why not. A socket that failed is replaced by a fresh one for the next try.
  std::string StartListening() {
    if (accepting_) return {};
    if (stopped_) return "the program is ending";
    in_addr addr{};
    addr.s_addr = htonl(loopback_only_ ? INADDR_LOOPBACK : INADDR_ANY);
    std::string reason = listener_.ListenOrReason(addr, port_, backlog_);
    if (!reason.empty()) {
      if (listener_.IsOpen()) listener_.TryOpen();
      return reason;
    }
    accepting_ = std::make_unique<AcceptLoop>(listener_, state_, pool_, room_fd_.get());
    return {};
  }

  // Hand-overs of the next few milliseconds join this batch: one edit of the list serves them.
  void ArmDrain() {
    ClearWake(wake_fd_.get());
    QTimer::singleShot(kHandOverDelayMs, ui_.get(), [this] { Drain(); });
  }

  void Drain() {
    const std::vector<Message> batch = state_->hand_over.Drain();
    if (!batch.empty() && owner_.OnMessages) owner_.OnMessages(batch);
  }

  MessageServer& owner_;
  net::Socket listener_;
  core::UniqueFd wake_fd_;
  core::UniqueFd room_fd_;  // a connection ended while the listener's thread waits for room
  std::shared_ptr<ServingState> state_;
  ThreadPool pool_;
  std::unique_ptr<AcceptLoop> accepting_;  // the listener's thread, while listening
  std::unique_ptr<QObject> ui_;  // lives on the user-interface thread; context of hand-overs
  std::unique_ptr<QSocketNotifier> wake_notifier_;
  QTimer retry_;  // tries to listen again while the port cannot be had
  uint16_t port_ = 0;
  bool loopback_only_ = false;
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
