#include "intake/message_server.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <optional>
#include <utility>

#include "core/errors.h"
#include "core/unique_fd.h"
#include "intake/connection.h"
#include "intake/hand_over.h"
#include "intake/live_connections.h"
#include "intake/thread_pool.h"
#include "net/socket.h"

namespace intake {
namespace {

constexpr int kHandOverDelayMs = 10;
constexpr int kAcceptPauseMs = 100;  // after accept ran out of descriptors
constexpr int kRoomRecheckMs = 10;   // at the cap, when no connection could be given up yet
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

bool OutOfDescriptors(int err) {
  return err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM;
}

// Wakes the user-interface thread through the kernel: threads must not touch Qt objects.
std::function<void()> Waker(int fd) {
  return [fd] {
    const uint64_t one = 1;
    (void)!write(fd, &one, sizeof one);
  };
}

void ReadWake(int fd) {
  uint64_t count;
  (void)!read(fd, &count, sizeof count);
}

// What connection threads share with the server. Threads hold it by shared_ptr, so that a
// thread that outlives the server's bounded wait at exit still touches valid memory.
struct Shared {
  Shared(std::function<void()> wake, std::function<void()> room_made)
      : hand_over(std::move(wake)), live(std::move(room_made)) {}
  HandOver hand_over;
  LiveConnections live;
  std::atomic<int64_t> message_ms{30000};
  std::atomic<int64_t> close_wait_ms{120000};
  std::function<void(const std::string&)> after_reply;  // set before the first connection
};

}  // namespace

class MessageServer::Impl {
 public:
  Impl(MessageServer& owner, Options options) : owner_(owner) {
    RaiseOpenFilesLimit();
    wake_fd_.reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    room_fd_.reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (listener_.Open() != 0 || !wake_fd_ || !room_fd_)
      throw core::Error("Initializaton of windows sockets failed");
    shared_ = std::make_shared<Shared>(Waker(wake_fd_.get()), Waker(room_fd_.get()));
    shared_->after_reply = std::move(options.after_reply);
    SetLimits(ListenerLimits::ForThisProcess());
    ui_ = std::make_unique<QObject>();
    wake_notifier_ = std::make_unique<QSocketNotifier>(wake_fd_.get(), QSocketNotifier::Read);
    QObject::connect(wake_notifier_.get(), &QSocketNotifier::activated, ui_.get(),
                     [this] { ArmDrain(); });
    room_notifier_ = std::make_unique<QSocketNotifier>(room_fd_.get(), QSocketNotifier::Read);
    QObject::connect(room_notifier_.get(), &QSocketNotifier::activated, ui_.get(),
                     [this] { ResumeAccepting(); });
    retry_.setInterval(kListenRetryMs);
    QObject::connect(&retry_, &QTimer::timeout, ui_.get(), [this] {
      if (TryListen() != 0) return;
      retry_.stop();
      Tell(ListenerState::Kind::kListening);
    });
  }

  ~Impl() {
    StopListening();
    pool_.Close();
    shared_->hand_over.Close();  // no wake after this, so the descriptor may go
    wake_notifier_.reset();
    wake_fd_.reset();
    shared_->live.ShutdownAll();
    shared_->live.WaitUntilEmpty(kShutdownWait);
    room_notifier_.reset();  // ShutdownAll ended the room wakes, so the descriptor may go
    room_fd_.reset();
  }

  void Disconnect() {
    const bool was_up = accept_notifier_ || retry_.isActive();
    StopListening();
    listener_.Open();
    if (was_up) Tell(ListenerState::Kind::kStopped);
  }

  void Listen(int32_t port, bool loopback_only, int backlog) {
    if (port < 0 || port > 65535) throw core::ERangeError();
    port_ = static_cast<uint16_t>(port);
    loopback_only_ = loopback_only;
    backlog_ = backlog;
    const bool was_listening = accept_notifier_ != nullptr;
    const int err = TryListen();
    if (err == 0) {
      retry_.stop();
      if (!was_listening) Tell(ListenerState::Kind::kListening);
      return;
    }
    if (retry_.isActive()) return;
    // Told once, not at every retry: the window shows nothing of the listener.
    Tell(ListenerState::Kind::kRetrying, err);
    retry_.start();
  }

  void SetLimits(const ListenerLimits& limits) {
    limits_ = limits;
    shared_->message_ms = limits.message_time.count();
    shared_->close_wait_ms = limits.close_wait.count();
    pool_.SetMaxThreads(static_cast<int>(limits.connections));
  }

  uint16_t BoundPort() const {
    if (!accept_notifier_) return 0;
    try {
      return ntohs(listener_.LocalAddress().sin_port);
    } catch (const std::exception&) {
      return 0;
    }
  }

  int LiveConnections() const { return shared_->live.Count(); }

 private:
  void StopListening() {
    retry_.stop();
    accept_notifier_.reset();
    listener_.Close();
  }

  void Tell(ListenerState::Kind kind, int error = 0) {
    if (!owner_.OnState) return;
    owner_.OnState(
        {kind, loopback_only_ ? "127.0.0.1" : "0.0.0.0", port_ == 0 ? BoundPort() : port_, error});
  }

  // Binds and listens; 0 once listening, else the errno. A socket that failed is replaced by a
  // fresh one for the next try.
  int TryListen() {
    if (accept_notifier_) return 0;
    if (!listener_.IsOpen() && listener_.Open() != 0) return errno;
    in_addr addr{};
    addr.s_addr = htonl(loopback_only_ ? INADDR_LOOPBACK : INADDR_ANY);
    if (const int err = listener_.TryListen(addr, port_, backlog_)) {
      listener_.Open();
      return err;
    }
    accept_notifier_ = std::make_unique<QSocketNotifier>(listener_.Fd(), QSocketNotifier::Read);
    QObject::connect(accept_notifier_.get(), &QSocketNotifier::activated, ui_.get(),
                     [this] { AcceptAll(); });
    return 0;
  }

  // Room is made only for a connection that is there: a listener at its cap never gives one up
  // for nothing.
  void AcceptAll() {
    for (;;) {
      pollfd pending{listener_.Fd(), POLLIN, 0};
      if (poll(&pending, 1, 0) != 1 || !MakeRoom()) return;
      net::Socket connection;
      const int err = listener_.TryAccept(connection);
      if (err == EINTR || err == ECONNABORTED) continue;
      if (OutOfDescriptors(err)) PauseAccepting();
      if (err != 0) return;  // EAGAIN: all taken; any other failure is ignored
      StartConnection(std::move(connection));
    }
  }

  // True when a connection may be accepted now. At the cap, gives one up and stops accepting
  // until a connection has ended, so that live connections never exceed the cap.
  bool MakeRoom() {
    intake::LiveConnections& live = shared_->live;
    if (live.Count() < static_cast<int>(limits_.connections)) return true;
    // One given up already makes the room; giving up another would close two for one.
    if (!live.AnyClosing()) live.GiveUpOne(std::nullopt);
    live.WakeWhenRoom();
    accept_notifier_->setEnabled(false);
    // Only connections that deliver or close may be left: look again in a moment.
    QTimer::singleShot(kRoomRecheckMs, ui_.get(), [this] { ResumeAccepting(); });
    return false;
  }

  void ResumeAccepting() {
    ReadWake(room_fd_.get());
    if (accept_notifier_) accept_notifier_->setEnabled(true);
  }

  // Without descriptors the pending connection stays pending and the notifier would fire
  // again at once; give the system a moment instead of spinning.
  void PauseAccepting() {
    accept_notifier_->setEnabled(false);
    QTimer::singleShot(kAcceptPauseMs, ui_.get(), [this] {
      if (accept_notifier_) accept_notifier_->setEnabled(true);
    });
  }

  // A source address at its cap gives up one of its own first; when none of them may go, the
  // new connection is closed at once.
  void StartConnection(net::Socket connection) {
    uint32_t address = 0;
    try {
      address = ntohl(connection.PeerAddress().sin_addr.s_addr);
    } catch (const std::exception&) {
      return;  // gone already
    }
    intake::LiveConnections& live = shared_->live;
    if (live.CountFrom(address) >= limits_.per_address && !live.GiveUpOne(address)) return;
    const auto accepted = ConnectionStage::Clock::now();
    intake::LiveConnections::Entry* entry = &live.Add(std::move(connection), address, accepted);
    std::shared_ptr<Shared> shared = shared_;
    const bool started = pool_.Start([shared, entry, accepted] {
      ServeOptions options;
      options.accepted = accepted;
      options.message_time = net::Millis(shared->message_ms.load());
      options.close_wait = net::Millis(shared->close_wait_ms.load());
      options.stage = &entry->stage;
      options.after_reply = shared->after_reply;
      ServeConnection(entry->socket, shared->hand_over, options);
      shared->live.Remove(entry->socket);
    });
    if (!started) live.Remove(entry->socket);
  }

  // Hand-overs of the next few milliseconds join this batch: one edit of the list serves them.
  void ArmDrain() {
    ReadWake(wake_fd_.get());
    QTimer::singleShot(kHandOverDelayMs, ui_.get(), [this] { Drain(); });
  }

  void Drain() {
    const std::vector<Message> batch = shared_->hand_over.Drain();
    if (!batch.empty() && owner_.OnMessages) owner_.OnMessages(batch);
  }

  MessageServer& owner_;
  net::Socket listener_;
  core::UniqueFd wake_fd_;
  core::UniqueFd room_fd_;  // a connection ended while accepting waits for room
  std::shared_ptr<Shared> shared_;
  ThreadPool pool_;
  std::unique_ptr<QObject> ui_;  // lives on the user-interface thread; context of hand-overs
  std::unique_ptr<QSocketNotifier> wake_notifier_;
  std::unique_ptr<QSocketNotifier> room_notifier_;
  std::unique_ptr<QSocketNotifier> accept_notifier_;
  QTimer retry_;  // tries to listen again while the port cannot be had
  ListenerLimits limits_;
  uint16_t port_ = 0;
  bool loopback_only_ = false;
  int backlog_ = 1;
};

MessageServer::MessageServer(Options options)
    : impl_(std::make_unique<Impl>(*this, std::move(options))) {}
MessageServer::~MessageServer() = default;

void MessageServer::Disconnect() {
  impl_->Disconnect();
}
void MessageServer::Listen() {
  impl_->Listen(Port, LoopbackOnly, Backlog);
}
uint16_t MessageServer::BoundPort() const {
  return impl_->BoundPort();
}
int MessageServer::LiveConnections() const {
  return impl_->LiveConnections();
}
void MessageServer::SetLimits(const ListenerLimits& limits) {
  impl_->SetLimits(limits);
}

}  // namespace intake
