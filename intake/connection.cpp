#include "intake/connection.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "intake/length_field.h"

namespace intake {

std::mutex g_serve_lock;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kReply = "OK              ";
static_assert(kReply.size() == 16);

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

struct Message {
  std::string from, msg;
};

// Reads the one message. The parser and its buffers end here: a connection that waits for
// its sender's close holds no message data.
std::optional<Message> ReadMessage(Connection& c, Clock::time_point deadline) {
  MessageParser parser;
  char buf[2048];
  while (parser.state() == MessageParser::State::kNeedMore) {
    short revents = 0;
    if (!WaitFor(c, POLLIN, deadline, &revents)) return std::nullopt;
    ssize_t n = recv(c.fd, buf, std::min(parser.Wanted(), sizeof buf), 0);
    if (n > 0) {
      parser.Feed(std::string_view(buf, static_cast<size_t>(n)));
    } else if (n == 0) {
      parser.EndOfInput();
    } else if (errno != EAGAIN && errno != EINTR) {
      return std::nullopt;
    }
  }
  if (parser.state() != MessageParser::State::kComplete) return std::nullopt;
  return Message{parser.TakeFrom(), parser.TakeMsg()};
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
  char buf[512];
  for (;;) {
    short revents = 0;
    if (!WaitFor(c, POLLIN | POLLRDHUP, deadline, &revents)) return;
    if (revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) return;
    ssize_t n = recv(c.fd, buf, sizeof buf, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return;
  }
}

std::shared_ptr<HandOverItem> ReserveHandOver(ListenerState& s, std::string from, std::string msg) {
  auto item = std::make_shared<HandOverItem>();
  item->from = std::move(from);
  item->msg = std::move(msg);
  std::lock_guard lock(s.queue_lock);
  if (s.wake_fd < 0) return nullptr;
  s.queue.push_back(item);
  return item;
}

// Ready after the reply went out; cancelled when it could not be sent (nothing is handed over).
void FinishHandOver(ListenerState& s, HandOverItem& item, bool ready) {
  std::lock_guard lock(s.queue_lock);
  item.state = ready ? HandOverItem::State::kReady : HandOverItem::State::kCancelled;
  if (s.wake_fd < 0 || s.wake_armed) return;
  s.wake_armed = true;
  uint64_t one = 1;
  (void)!write(s.wake_fd, &one, sizeof one);
}

void RunAfterReplyHook(ListenerState& s, const std::string& msg) {
  std::function<void(const std::string&)> hook;
  {
    std::lock_guard lock(s.queue_lock);
    hook = s.after_reply;
  }
  if (hook) hook(msg);
}

std::chrono::milliseconds Ms(const std::atomic<int64_t>& ms) {
  return std::chrono::milliseconds(ms.load());
}

void Serve(ListenerState& s, Connection& c) {
  const Clock::time_point deadline = c.accepted + Ms(s.message_ms);
  std::optional<Message> message = ReadMessage(c, deadline);
  // A complete message is handed over before its connection may be given up.
  if (!message || !c.MoveStage(Stage::kReading, Stage::kDelivering)) return;
  std::shared_ptr<HandOverItem> item =
      ReserveHandOver(s, std::move(message->from), std::move(message->msg));
  const bool replied = SendReply(c, std::max(deadline, Clock::now() + Ms(s.close_wait_ms)));
  if (item) RunAfterReplyHook(s, item->msg);
  if (item) FinishHandOver(s, *item, replied);
  item.reset();
  if (!replied) return;
  const Clock::time_point now = Clock::now();
  c.since = now.time_since_epoch().count();
  c.stage = Stage::kAwaitingClose;
  WaitForClose(c, now + Ms(s.close_wait_ms));
}

}  // namespace

namespace {

constexpr size_t kThreadStack = 256 * 1024;
constexpr int kMaxWaitingThreads = 64;
constexpr auto kThreadWait = std::chrono::seconds(1);

// Serves the connection, then removes it from the live list, closes it and frees the arg.
void ServeAndRemove(ThreadArg* arg) {
  std::unique_ptr<ThreadArg> own_arg(arg);
  ListenerState& s = *arg->shared;
  Serve(s, *arg->conn);
  std::lock_guard serve(g_serve_lock);
  std::unique_ptr<Connection> own;
  {
    std::lock_guard live(s.live_lock);
    own = std::move(*arg->conn->self);
    s.live.erase(arg->conn->self);
    close(own->fd);
    if (--s.live_per_address[own->address] == 0) s.live_per_address.erase(own->address);
    if (s.accept_waiting) {
      s.accept_waiting = false;
      uint64_t one = 1;
      (void)!write(s.slot_fd, &one, sizeof one);
    }
  }
  s.live_changed.notify_all();
}

// The next connection to serve: one waiting already, or one that comes within a moment;
// nullptr when none came, and the thread then ends.
ThreadArg* NextConnection(ListenerState& s) {
  std::unique_lock lock(s.pool_lock);
  auto take = [&] {
    ThreadArg* next = s.pool_work.front();
    s.pool_work.pop_front();
    return next;
  };
  if (!s.pool_work.empty()) return take();
  if (!s.pool_closing && s.pool_waiting < kMaxWaitingThreads) {
    ++s.pool_waiting;
    s.pool_wake.wait_for(lock, kThreadWait, [&] { return !s.pool_work.empty() || s.pool_closing; });
    --s.pool_waiting;
    if (!s.pool_work.empty()) return take();
  }
  --s.pool_threads;
  return nullptr;
}

void* ConnectionThread(void* p) {
  auto* arg = static_cast<ThreadArg*>(p);
  std::shared_ptr<ListenerState> state = arg->shared;
  while (arg) {
    ServeAndRemove(arg);
    arg = NextConnection(*state);
  }
  return nullptr;
}

// A detached thread with a small stack and every signal blocked, so that signals go to the
// user-interface thread.
bool SpawnThread(ThreadArg* arg) {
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

}  // namespace

bool StartConnectionThread(ThreadArg* arg) {
  ListenerState& s = *arg->shared;
  {
    std::lock_guard lock(s.pool_lock);
    // A waiting thread takes it; at the thread limit, the next thread to finish does.
    if (s.pool_waiting > static_cast<int>(s.pool_work.size()) || s.pool_threads >= s.max_threads) {
      s.pool_work.push_back(arg);
      s.pool_wake.notify_one();
      return true;
    }
    ++s.pool_threads;
  }
  if (SpawnThread(arg)) return true;
  std::lock_guard lock(s.pool_lock);
  --s.pool_threads;
  return false;
}

void CloseThreadPool(ListenerState& s) {
  std::lock_guard lock(s.pool_lock);
  s.pool_closing = true;
  s.pool_wake.notify_all();
}

}  // namespace intake
