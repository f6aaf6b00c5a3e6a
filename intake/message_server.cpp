#include "intake/message_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "intake/connection.h"

namespace intake {
namespace {

constexpr int kHandOverDelayMs = 10;
constexpr int kAcceptPauseMs = 100;  // after accept ran out of descriptors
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

int NewListeningSocket() {
  return socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}

}  // namespace

class MessageServer::Impl {
 public:
  explicit Impl(MessageServer& owner) : owner_(owner), shared_(std::make_shared<ListenerState>()) {
    RaiseOpenFilesLimit();
    listen_fd_ = NewListeningSocket();
    if (listen_fd_ < 0) throw core::Error("Initializaton of windows sockets failed");
    int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake < 0) {
      close(listen_fd_);
      throw core::Error("Initializaton of windows sockets failed");
    }
    shared_->wake_fd = wake;
    ui_ = std::make_unique<QObject>();
    wake_notifier_ = std::make_unique<QSocketNotifier>(wake, QSocketNotifier::Read);
    QObject::connect(wake_notifier_.get(), &QSocketNotifier::activated, ui_.get(),
                     [this] { ArmDrain(); });
  }

  ~Impl() {
    StopListening();
    CloseThreadPool(*shared_);
    wake_notifier_.reset();
    {
      std::lock_guard lock(shared_->queue_lock);
      close(shared_->wake_fd);
      shared_->wake_fd = -1;
      shared_->queue.clear();
    }
    std::unique_lock live(shared_->live_lock);
    for (auto& c : shared_->live) {
      c->cancelled = true;
      shutdown(c->fd, SHUT_RDWR);
    }
    shared_->live_changed.wait_for(live, kShutdownWait, [&] { return shared_->live.empty(); });
  }

  void Disconnect() {
    StopListening();
    listen_fd_ = NewListeningSocket();
  }

  void Listen(int32_t port) {
    if (port < 0 || port > 65535) throw core::ERangeError();
    if (listen_fd_ < 0) listen_fd_ = NewListeningSocket();
    if (listen_fd_ < 0 || notifier_) return;
    int one = 1;
    setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
    if (listen(listen_fd_, 1) != 0) return;
    notifier_ = std::make_unique<QSocketNotifier>(listen_fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, ui_.get(),
                     [this] { AcceptAll(); });
  }

  uint16_t BoundPort() const {
    if (!notifier_) return 0;
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
    return ntohs(addr.sin_port);
  }

  int LiveConnections() const {
    std::lock_guard lock(shared_->live_lock);
    return static_cast<int>(shared_->live.size());
  }

  void SetIdleLimitMs(int ms) { shared_->idle_limit_ms = ms; }
  void SetAfterReplyHook(std::function<void(const std::string&)> hook) {
    std::lock_guard lock(shared_->queue_lock);
    shared_->after_reply = std::move(hook);
  }

 private:
  void StopListening() {
    notifier_.reset();
    if (listen_fd_ >= 0) close(listen_fd_);
    listen_fd_ = -1;
  }

  void AcceptAll() {
    for (;;) {
      std::lock_guard serve(g_serve_lock);
      int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          PauseAccepting();
        }
        return;  // EAGAIN: all taken; any other failure is ignored
      }
      StartConnection(fd);
    }
  }

  // Without descriptors the pending connection stays pending and the notifier would fire
  // again at once; give the system a moment instead of spinning.
  void PauseAccepting() {
    notifier_->setEnabled(false);
    QTimer::singleShot(kAcceptPauseMs, ui_.get(), [this] {
      if (notifier_) notifier_->setEnabled(true);
    });
  }

  // Caller holds g_serve_lock.
  void StartConnection(int fd) {
    ListenerState& s = *shared_;
    Connection* conn;
    {
      std::lock_guard live(s.live_lock);
      s.live.push_back(std::make_unique<Connection>());
      conn = s.live.back().get();
      conn->fd = fd;
      conn->self = std::prev(s.live.end());
    }
    auto* arg = new ThreadArg{shared_, conn};
    if (!StartConnectionThread(arg)) {
      delete arg;
      {
        std::lock_guard live(s.live_lock);
        s.live.erase(conn->self);
      }
      close(fd);
    }
  }

  // Hand-overs of the next few milliseconds join this batch: one edit of the list serves them.
  void ArmDrain() {
    uint64_t count;
    int fd;
    {
      std::lock_guard lock(shared_->queue_lock);
      fd = shared_->wake_fd;
    }
    (void)!read(fd, &count, sizeof count);
    QTimer::singleShot(kHandOverDelayMs, ui_.get(), [this] { Drain(); });
  }

  void Drain() {
    // Only the items in front of the first one still waiting for its reply: order is kept.
    std::vector<std::pair<std::string, std::string>> batch;
    {
      std::lock_guard lock(shared_->queue_lock);
      shared_->wake_armed = false;
      auto& queue = shared_->queue;
      while (!queue.empty() && queue.front()->state != HandOverItem::State::kPending) {
        HandOverItem& item = *queue.front();
        if (item.state == HandOverItem::State::kReady)
          batch.emplace_back(std::move(item.from), std::move(item.msg));
        queue.pop_front();
      }
    }
    for (const auto& [from, msg] : batch) {
      if (owner_.OnMSG) owner_.OnMSG(from, msg);
    }
    if (owner_.OnBatchDone) owner_.OnBatchDone();
  }

  MessageServer& owner_;
  std::shared_ptr<ListenerState> shared_;
  std::unique_ptr<QObject> ui_;  // lives on the user-interface thread; context of hand-overs
  std::unique_ptr<QSocketNotifier> wake_notifier_;
  std::unique_ptr<QSocketNotifier> notifier_;
  int listen_fd_ = -1;
};

MessageServer::MessageServer() : impl_(std::make_unique<Impl>(*this)) {}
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
void MessageServer::SetAfterReplyHook(std::function<void(const std::string& sMsg)> hook) {
  impl_->SetAfterReplyHook(std::move(hook));
}

}  // namespace intake
