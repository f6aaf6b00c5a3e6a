#include "intake/message_server.h"

#include <netinet/in.h>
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
constexpr auto kShutdownWait = std::chrono::seconds(5);
constexpr int kBacklog = 1;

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

// What connection threads share with the server. Threads hold it by shared_ptr, so that a
// thread that outlives the server's bounded wait at exit still touches valid memory.
struct Shared {
  explicit Shared(std::function<void()> wake) : hand_over(std::move(wake)) {}
  HandOver hand_over;
  LiveConnections live;
  std::atomic<int> idle_limit_ms{120000};
  std::function<void(const std::string&)> after_reply;  // set before the first connection
};

}  // namespace

class MessageServer::Impl {
 public:
  Impl(MessageServer& owner, Options options) : owner_(owner) {
    RaiseOpenFilesLimit();
    wake_fd_.reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (listener_.Open() != 0 || !wake_fd_)
      throw core::Error("Initializaton of windows sockets failed");
    // Only the user-interface thread touches Qt objects, so threads wake it through the kernel
    // rather than by posting events.
    const int wake = wake_fd_.get();
    shared_ = std::make_shared<Shared>([wake] {
      const uint64_t one = 1;
      (void)!write(wake, &one, sizeof one);
    });
    shared_->after_reply = std::move(options.after_reply);
    ui_ = std::make_unique<QObject>();
    wake_notifier_ = std::make_unique<QSocketNotifier>(wake, QSocketNotifier::Read);
    QObject::connect(wake_notifier_.get(), &QSocketNotifier::activated, ui_.get(),
                     [this] { ArmDrain(); });
  }

  ~Impl() {
    StopListening();
    pool_.Close();
    shared_->hand_over.Close();  // no wake after this, so the descriptor may go
    wake_notifier_.reset();
    wake_fd_.reset();
    shared_->live.ShutdownAll();
    shared_->live.WaitUntilEmpty(kShutdownWait);
  }

  void Disconnect() {
    StopListening();
    listener_.Open();
  }

  void Listen(int32_t port) {
    if (port < 0 || port > 65535) throw core::ERangeError();
    if (!listener_.IsOpen()) listener_.Open();
    if (!listener_.IsOpen() || accept_notifier_) return;
    in_addr any{};
    any.s_addr = htonl(INADDR_ANY);
    if (listener_.TryListen(any, static_cast<uint16_t>(port), kBacklog) != 0) return;
    accept_notifier_ = std::make_unique<QSocketNotifier>(listener_.Fd(), QSocketNotifier::Read);
    QObject::connect(accept_notifier_.get(), &QSocketNotifier::activated, ui_.get(),
                     [this] { AcceptAll(); });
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
  void SetIdleLimitMs(int ms) { shared_->idle_limit_ms = ms; }

 private:
  void StopListening() {
    accept_notifier_.reset();
    listener_.Close();
  }

  void AcceptAll() {
    for (;;) {
      net::Socket connection;
      const int err = listener_.TryAccept(connection);
      if (err == EINTR || err == ECONNABORTED) continue;
      if (OutOfDescriptors(err)) PauseAccepting();
      if (err != 0) return;  // EAGAIN: all taken; any other failure is ignored
      StartConnection(std::move(connection));
    }
  }

  // Without descriptors the pending connection stays pending and the notifier would fire
  // again at once; give the system a moment instead of spinning.
  void PauseAccepting() {
    accept_notifier_->setEnabled(false);
    QTimer::singleShot(kAcceptPauseMs, ui_.get(), [this] {
      if (accept_notifier_) accept_notifier_->setEnabled(true);
    });
  }

  void StartConnection(net::Socket connection) {
    net::Socket* socket = &shared_->live.Add(std::move(connection));
    std::shared_ptr<Shared> shared = shared_;
    const bool started = pool_.Start([shared, socket] {
      ServeOptions options;
      options.idle_limit = net::Millis(shared->idle_limit_ms.load());
      options.after_reply = shared->after_reply;
      ServeConnection(*socket, shared->hand_over, options);
      shared->live.Remove(*socket);
    });
    if (!started) shared_->live.Remove(*socket);
  }

  // Hand-overs of the next few milliseconds join this batch: one edit of the list serves them.
  void ArmDrain() {
    uint64_t count;
    (void)!read(wake_fd_.get(), &count, sizeof count);
    QTimer::singleShot(kHandOverDelayMs, ui_.get(), [this] { Drain(); });
  }

  void Drain() {
    const std::vector<Message> batch = shared_->hand_over.Drain();
    if (!batch.empty() && owner_.OnMessages) owner_.OnMessages(batch);
  }

  MessageServer& owner_;
  net::Socket listener_;
  core::UniqueFd wake_fd_;
  std::shared_ptr<Shared> shared_;
  ThreadPool pool_;
  std::unique_ptr<QObject> ui_;  // lives on the user-interface thread; context of hand-overs
  std::unique_ptr<QSocketNotifier> wake_notifier_;
  std::unique_ptr<QSocketNotifier> accept_notifier_;
};

MessageServer::MessageServer(Options options)
    : impl_(std::make_unique<Impl>(*this, std::move(options))) {}
MessageServer::~MessageServer() = default;

void MessageServer::Disconnect() {
  impl_->Disconnect();
}
void MessageServer::Listen() {
  impl_->Listen(Port);
}
uint16_t MessageServer::BoundPort() const {
  return impl_->BoundPort();
}
int MessageServer::LiveConnections() const {
  return impl_->LiveConnections();
}
void MessageServer::SetIdleLimitMs(int ms) {
  impl_->SetIdleLimitMs(ms);
}

}  // namespace intake
