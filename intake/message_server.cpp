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

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <iostream>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "intake/connection.h"
#include "intake/eviction.h"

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
    shared_->slot_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (shared_->slot_fd < 0) {
      close(listen_fd_);
      close(wake);
      throw core::Error("Initializaton of windows sockets failed");
    }
    SetLimits(ListenerLimits::ForThisProcess());
    ui_ = std::make_unique<QObject>();
    wake_notifier_ = std::make_unique<QSocketNotifier>(wake, QSocketNotifier::Read);
    QObject::connect(wake_notifier_.get(), &QSocketNotifier::activated, ui_.get(),
                     [this] { ArmDrain(); });
    slot_notifier_ = std::make_unique<QSocketNotifier>(shared_->slot_fd, QSocketNotifier::Read);
    QObject::connect(slot_notifier_.get(), &QSocketNotifier::activated, ui_.get(),
                     [this] { ResumeAccepting(); });
    retry_.setInterval(kListenRetryMs);
    QObject::connect(&retry_, &QTimer::timeout, ui_.get(), [this] {
      if (TryListen()) retry_.stop();
    });
  }

  ~Impl() {
    StopListening();
    CloseThreadPool(*shared_);
    wake_notifier_.reset();
    slot_notifier_.reset();
    {
      std::lock_guard live(shared_->live_lock);
      close(shared_->slot_fd);
      shared_->slot_fd = -1;
      shared_->accept_waiting = false;
    }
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

  void Listen(int32_t port, bool loopback_only, int backlog) {
    if (port < 0 || port > 65535) throw core::ERangeError();
    port_ = static_cast<uint16_t>(port);
    loopback_only_ = loopback_only;
    backlog_ = backlog;
    if (TryListen() || retry_.isActive()) return;
    // The window shows nothing of the listener; this line is all an operator gets.
    std::cerr << "Skelmer: cannot listen on port " << port_ << " (" << std::strerror(errno)
              << "); trying again every " << kListenRetryMs / 1000 << " seconds" << std::endl;
    retry_.start();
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

  void SetLimits(const ListenerLimits& limits) {
    limits_ = limits;
    shared_->message_ms = limits.message_time.count();
    shared_->close_wait_ms = limits.close_wait.count();
    std::lock_guard lock(shared_->pool_lock);
    shared_->max_threads = static_cast<int>(limits.connections);
  }
  void SetAfterReplyHook(std::function<void(const std::string&)> hook) {
    std::lock_guard lock(shared_->queue_lock);
    shared_->after_reply = std::move(hook);
  }

 private:
  void StopListening() {
    retry_.stop();
    notifier_.reset();
    if (listen_fd_ >= 0) close(listen_fd_);
    listen_fd_ = -1;
  }

  // Binds and listens; true once listening. A socket that failed is replaced by a fresh one.
  bool TryListen() {
    if (notifier_) return true;
    if (listen_fd_ < 0) listen_fd_ = NewListeningSocket();
    if (listen_fd_ < 0) return false;
    int one = 1;
    setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(loopback_only_ ? INADDR_LOOPBACK : INADDR_ANY);
    addr.sin_port = htons(port_);
    if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listen_fd_, backlog_) != 0) {
      const int err = errno;
      close(listen_fd_);
      listen_fd_ = NewListeningSocket();
      errno = err;
      return false;
    }
    notifier_ = std::make_unique<QSocketNotifier>(listen_fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, ui_.get(),
                     [this] { AcceptAll(); });
    return true;
  }

  // Room is made only for a connection that is there: a listener at its cap never gives one
  // up for nothing.
  void AcceptAll() {
    for (;;) {
      pollfd pending{listen_fd_, POLLIN, 0};
      if (poll(&pending, 1, 0) != 1 || !MakeRoom()) return;
      std::lock_guard serve(g_serve_lock);
      sockaddr_in peer{};
      socklen_t len = sizeof peer;
      int fd = accept4(listen_fd_, reinterpret_cast<sockaddr*>(&peer), &len,
                       SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          PauseAccepting();
        }
        return;  // EAGAIN: all taken; any other failure is ignored
      }
      StartConnection(fd, ntohl(peer.sin_addr.s_addr));
    }
  }

  // True when a connection may be accepted now. At the cap, gives one up and stops accepting
  // until a connection has ended, so that live connections never exceed the cap.
  bool MakeRoom() {
    ListenerState& s = *shared_;
    std::lock_guard live(s.live_lock);
    if (s.live.size() < limits_.connections) return true;
    // One given up already makes the room; giving up another would close two for one.
    const bool closing = std::any_of(s.live.begin(), s.live.end(),
                                     [](const auto& c) { return c->stage == Stage::kClosing; });
    if (!closing) GiveUpOne(std::nullopt);
    s.accept_waiting = true;
    notifier_->setEnabled(false);
    // Only connections that deliver or close may be left: look again in a moment.
    QTimer::singleShot(kRoomRecheckMs, ui_.get(), [this] { ResumeAccepting(); });
    return false;
  }

  void ResumeAccepting() {
    uint64_t count;
    (void)!read(shared_->slot_fd, &count, sizeof count);
    if (notifier_) notifier_->setEnabled(true);
  }

  // Closes the connection that ChooseToClose picks (from `address` only, when given); false
  // when none may be closed. Caller holds live_lock.
  bool GiveUpOne(std::optional<uint32_t> address) {
    ListenerState& s = *shared_;
    for (int tries = 0; tries < 3; ++tries) {  // a thread may move its stage meanwhile
      std::vector<LiveConnection> view;
      std::vector<Connection*> conns;
      for (auto& c : s.live) {
        if (address && c->address != *address) continue;
        view.push_back({c->address, c->stage.load(),
                        Connection::Clock::time_point(Connection::Clock::duration(c->since))});
        conns.push_back(c.get());
      }
      const std::optional<size_t> i = ChooseToClose(view);
      if (!i) return false;
      Connection& victim = *conns[*i];
      if (!victim.MoveStage(view[*i].stage, Stage::kClosing)) continue;
      victim.cancelled = true;
      shutdown(victim.fd, SHUT_RDWR);
      return true;
    }
    return false;
  }

  // Without descriptors the pending connection stays pending and the notifier would fire
  // again at once; give the system a moment instead of spinning.
  void PauseAccepting() {
    notifier_->setEnabled(false);
    QTimer::singleShot(kAcceptPauseMs, ui_.get(), [this] {
      if (notifier_) notifier_->setEnabled(true);
    });
  }

  // Caller holds g_serve_lock. A source address at its cap gives up one of its own first; when
  // none of them may go, the new connection is closed at once.
  void StartConnection(int fd, uint32_t address) {
    ListenerState& s = *shared_;
    Connection* conn;
    {
      std::lock_guard live(s.live_lock);
      const auto count = s.live_per_address.find(address);
      if (count != s.live_per_address.end() && count->second >= limits_.per_address &&
          !GiveUpOne(address)) {
        close(fd);
        return;
      }
      s.live.push_back(std::make_unique<Connection>());
      conn = s.live.back().get();
      conn->fd = fd;
      conn->address = address;
      conn->accepted = Connection::Clock::now();
      conn->since = conn->accepted.time_since_epoch().count();
      conn->self = std::prev(s.live.end());
      ++s.live_per_address[address];
    }
    auto* arg = new ThreadArg{shared_, conn};
    if (!StartConnectionThread(arg)) {
      delete arg;
      std::lock_guard live(s.live_lock);
      s.live.erase(conn->self);
      if (--s.live_per_address[address] == 0) s.live_per_address.erase(address);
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
  std::unique_ptr<QSocketNotifier> slot_notifier_;
  std::unique_ptr<QSocketNotifier> notifier_;
  QTimer retry_;  // tries Listen again while the port cannot be had
  ListenerLimits limits_;
  uint16_t port_ = 0;
  bool loopback_only_ = false;
  int backlog_ = 1;
  int listen_fd_ = -1;
};

MessageServer::MessageServer() : impl_(std::make_unique<Impl>(*this)) {}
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
void MessageServer::SetAfterReplyHook(std::function<void(const std::string& sMsg)> hook) {
  impl_->SetAfterReplyHook(std::move(hook));
}

}  // namespace intake
