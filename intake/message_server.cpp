#include "intake/message_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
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
#include "intake/length_field.h"

namespace intake {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kReply = "OK              ";
static_assert(kReply.size() == 16);
constexpr size_t kThreadStack = 256 * 1024;
constexpr int kHandOverDelayMs = 10;
constexpr int kAcceptPauseMs = 100;  // after accept ran out of descriptors
constexpr auto kShutdownWait = std::chrono::seconds(5);

// Held while a connection is accepted, its thread created and it is entered in a live list,
// and while a finished connection is removed and destroyed.
std::mutex g_serve_lock;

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

// A message takes its place in the hand-over order when it is complete, before the reply goes
// out: a sender that waits for the reply and then sends its next message on a new connection
// must see its messages queued in that order, however the threads are scheduled.
struct HandOverItem {
  enum class State { kPending, kReady, kCancelled };
  std::string from;
  std::string msg;
  State state = State::kPending;
};

struct Connection {
  int fd = -1;
  std::atomic<bool> cancelled{false};
  std::list<std::unique_ptr<Connection>>::iterator self;
};

// What connection threads share with the server. Threads hold it by shared_ptr, so a thread
// that outlives the server's bounded wait at exit still touches valid memory.
struct Shared {
  std::mutex live_lock;  // taken inside g_serve_lock to add and remove, alone to cancel all
  std::condition_variable live_changed;
  std::list<std::unique_ptr<Connection>> live;

  std::mutex queue_lock;
  std::deque<std::shared_ptr<HandOverItem>> queue;
  bool wake_armed = false;  // a wake is on its way and no drain has run since
  // Woken when an item becomes ready or cancelled; -1 once the server is going away. Guarded by
  // queue_lock. Only the user-interface thread touches Qt objects, so threads wake it through
  // the kernel rather than by posting events.
  int wake_fd = -1;

  std::atomic<int> idle_limit_ms{120000};
  std::function<void(const std::string&)> after_reply;  // tests only; guarded by queue_lock
};

struct ThreadArg {
  std::shared_ptr<Shared> shared;
  Connection* conn;
};

// Milliseconds left until the deadline, for poll; 0 when it has passed.
int MsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(std::min<int64_t>(left.count(), 1 << 30)) : 0;
}

// Waits for the events on fd; false on time-out, cancellation or a poll failure.
bool WaitFor(Connection& c, short events, Clock::time_point deadline, short* revents) {
  for (;;) {
    if (c.cancelled.load()) return false;
    int ms = MsLeft(deadline);
    if (ms == 0) return false;
    pollfd p{c.fd, events, 0};
    int r = poll(&p, 1, ms);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    *revents = p.revents;
    return !c.cancelled.load();
  }
}

// Reads the one message; true with the parser complete.
bool ReadMessage(Connection& c, MessageParser& parser, Clock::time_point deadline) {
  char buf[8192];
  while (parser.state() == MessageParser::State::kNeedMore) {
    short revents = 0;
    if (!WaitFor(c, POLLIN, deadline, &revents)) return false;
    ssize_t n = recv(c.fd, buf, std::min(parser.Wanted(), sizeof buf), 0);
    if (n > 0) {
      parser.Feed(std::string_view(buf, static_cast<size_t>(n)));
    } else if (n == 0) {
      parser.EndOfInput();
    } else if (errno != EAGAIN && errno != EINTR) {
      return false;
    }
  }
  return parser.state() == MessageParser::State::kComplete;
}

bool SendReply(Connection& c, Clock::time_point deadline) {
  size_t sent = 0;
  while (sent < kReply.size()) {
    ssize_t n = send(c.fd, kReply.data() + sent, kReply.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return false;
    short revents = 0;
    if (!WaitFor(c, POLLOUT, deadline, &revents)) return false;
  }
  return true;
}

// The server never closes first after its reply: wait for the sender's close, discarding
// whatever else it sends so that pending bytes do not keep poll awake.
void WaitForClose(Connection& c, Clock::time_point deadline) {
  char buf[4096];
  for (;;) {
    short revents = 0;
    if (!WaitFor(c, POLLIN | POLLRDHUP, deadline, &revents)) return;
    if (revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) return;
    ssize_t n = recv(c.fd, buf, sizeof buf, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return;
  }
}

std::shared_ptr<HandOverItem> ReserveHandOver(Shared& s, std::string from, std::string msg) {
  auto item = std::make_shared<HandOverItem>();
  item->from = std::move(from);
  item->msg = std::move(msg);
  std::lock_guard lock(s.queue_lock);
  if (s.wake_fd < 0) return nullptr;
  s.queue.push_back(item);
  return item;
}

// Ready after the reply went out; cancelled when it could not be sent (nothing is handed over).
void FinishHandOver(Shared& s, HandOverItem& item, bool ready) {
  std::lock_guard lock(s.queue_lock);
  item.state = ready ? HandOverItem::State::kReady : HandOverItem::State::kCancelled;
  if (s.wake_fd < 0 || s.wake_armed) return;
  s.wake_armed = true;
  uint64_t one = 1;
  (void)!write(s.wake_fd, &one, sizeof one);
}

void RunAfterReplyHook(Shared& s, const std::string& msg) {
  std::function<void(const std::string&)> hook;
  {
    std::lock_guard lock(s.queue_lock);
    hook = s.after_reply;
  }
  if (hook) hook(msg);
}

void Serve(Shared& s, Connection& c) {
  auto deadline = Clock::now() + std::chrono::milliseconds(s.idle_limit_ms.load());
  MessageParser parser;
  if (!ReadMessage(c, parser, deadline)) return;
  std::shared_ptr<HandOverItem> item = ReserveHandOver(s, parser.From(), parser.Msg());
  const bool replied = SendReply(c, deadline);
  RunAfterReplyHook(s, parser.Msg());
  if (item) FinishHandOver(s, *item, replied);
  if (!replied) return;
  WaitForClose(c, Clock::now() + std::chrono::milliseconds(s.idle_limit_ms.load()));
}

void* ConnectionThread(void* p) {
  std::unique_ptr<ThreadArg> arg(static_cast<ThreadArg*>(p));
  Shared& s = *arg->shared;
  Serve(s, *arg->conn);
  std::lock_guard serve(g_serve_lock);
  std::unique_ptr<Connection> own;
  {
    std::lock_guard live(s.live_lock);
    own = std::move(*arg->conn->self);
    s.live.erase(arg->conn->self);
  }
  close(own->fd);
  s.live_changed.notify_all();
  return nullptr;
}

}  // namespace

class MessageServer::Impl {
 public:
  explicit Impl(MessageServer& owner) : owner_(owner), shared_(std::make_shared<Shared>()) {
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
    Shared& s = *shared_;
    Connection* conn;
    {
      std::lock_guard live(s.live_lock);
      s.live.push_back(std::make_unique<Connection>());
      conn = s.live.back().get();
      conn->fd = fd;
      conn->self = std::prev(s.live.end());
    }
    auto* arg = new ThreadArg{shared_, conn};
    if (!SpawnThread(arg)) {
      delete arg;
      {
        std::lock_guard live(s.live_lock);
        s.live.erase(conn->self);
      }
      close(fd);
    }
  }

  // A detached thread with a small stack and every signal blocked, so that signals go to the
  // user-interface thread.
  static bool SpawnThread(ThreadArg* arg) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_attr_setstacksize(&attr, kThreadStack);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    pthread_t tid;
    int rc = pthread_create(&tid, &attr, ConnectionThread, arg);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    pthread_attr_destroy(&attr);
    return rc == 0;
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
  std::shared_ptr<Shared> shared_;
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
