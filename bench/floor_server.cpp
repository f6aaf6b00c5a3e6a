// The floors for the message listener: the least a listener of this protocol can do for each
// message, which is what the program does too: read the length-prefixed message, compare the
// sender's name with the password, send the 16-byte reply and wait for the sender's close. It
// keeps nothing. Two shapes, as a listener may be built:
//   pool   64 threads, each blocking in accept on the one listening socket and serving what it
//          took with blocking calls (the kernel wakes one waiter a connection)
//   epoll  8 threads, each with an epoll set of its own that holds the listening socket
//          (EPOLLEXCLUSIVE: one thread woken a connection) and its connections, non-blocking;
//          it holds at most 1,024 connections and closes the oldest silent one to take another
// Usage: floor_server PORT BACKLOG MODE [PASSWORD]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "intake/wire.h"

namespace {

constexpr int kPoolThreads = 64;
constexpr int kEpollThreads = 8;
constexpr size_t kEpollMost = 1024;

std::string password;

// Feeds what came; true once the message is complete (or broken: the parser says which).
bool Feed(intake::MessageParser& parser, const char* data, size_t n) {
  parser.Feed(std::string_view(data, n));
  return parser.state() != intake::MessageParser::State::kNeedMore;
}

// Replies to a complete message; the comparison is the program's own work a message.
bool Answer(int fd, intake::MessageParser& parser) {
  if (parser.state() != intake::MessageParser::State::kComplete) return false;
  volatile bool known = parser.TakeFrom() == password;
  (void)known;
  return send(fd, intake::kReply.data(), intake::kReply.size(), MSG_NOSIGNAL) ==
         static_cast<ssize_t>(intake::kReply.size());
}

void ServeBlocking(int fd) {
  intake::MessageParser parser;
  char buf[2048];
  for (;;) {
    const ssize_t n = recv(fd, buf, std::min(parser.Wanted(), sizeof buf), 0);
    if (n <= 0) {
      parser.EndOfInput();
      break;
    }
    if (Feed(parser, buf, static_cast<size_t>(n))) break;
  }
  if (Answer(fd, parser))
    while (recv(fd, buf, sizeof buf, 0) > 0) {
    }
  close(fd);
}

void PoolThread(int listener) {
  for (;;) {
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      ServeBlocking(fd);
    } else if (errno == EMFILE || errno == ENFILE) {
      usleep(100 * 1000);
    }
  }
}

struct Conn {
  intake::MessageParser parser;
  bool replied = false;
  bool heard = false;
};

class EpollThread {
 public:
  explicit EpollThread(int listener) : listener_(listener), ep_(epoll_create1(EPOLL_CLOEXEC)) {
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLEXCLUSIVE;
    ev.data.fd = listener_;
    epoll_ctl(ep_, EPOLL_CTL_ADD, listener_, &ev);
  }

  void Run() {
    epoll_event events[64];
    for (;;) {
      const int n = epoll_wait(ep_, events, 64, -1);
      for (int i = 0; i < n; ++i) {
        if (events[i].data.fd == listener_) {
          AcceptAll();
        } else {
          Read(events[i].data.fd);
        }
      }
    }
  }

 private:
  void AcceptAll() {
    for (;;) {
      const int fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EMFILE || errno == ENFILE) usleep(100 * 1000);
        return;
      }
      if (conns_.size() >= kEpollMost / kEpollThreads) CloseOldestSilent();
      epoll_event ev{};
      ev.events = EPOLLIN | EPOLLRDHUP;
      ev.data.fd = fd;
      epoll_ctl(ep_, EPOLL_CTL_ADD, fd, &ev);
      conns_.emplace(fd, std::make_unique<Conn>());
      order_.push_back(fd);
      if (order_.size() > 4 * conns_.size() + 64) Prune();
    }
  }

  void CloseOldestSilent() {
    while (!order_.empty()) {
      const int fd = order_.front();
      order_.pop_front();
      const auto found = conns_.find(fd);
      if (found != conns_.end() && !found->second->heard) {
        Close(fd);
        return;
      }
    }
  }

  // Passes over the closed ones, so the order stays as long as what it orders.
  void Prune() {
    std::deque<int> kept;
    for (const int fd : order_)
      if (conns_.count(fd)) kept.push_back(fd);
    order_.swap(kept);
  }

  void Read(int fd) {
    const auto found = conns_.find(fd);
    if (found == conns_.end()) return;
    Conn& c = *found->second;
    char buf[2048];
    for (;;) {
      const size_t want = c.replied ? sizeof buf : std::min(c.parser.Wanted(), sizeof buf);
      const ssize_t n = recv(fd, buf, want, 0);
      if (n < 0 && errno == EAGAIN) return;
      if (n <= 0) {
        if (!c.replied) c.parser.EndOfInput();
        if (!c.replied && Answer(fd, c.parser)) c.replied = true;
        return Close(fd);
      }
      c.heard = true;
      if (c.replied) continue;
      if (Feed(c.parser, buf, static_cast<size_t>(n))) {
        if (!Answer(fd, c.parser)) return Close(fd);
        c.replied = true;
      }
    }
  }

  void Close(int fd) {
    epoll_ctl(ep_, EPOLL_CTL_DEL, fd, nullptr);
    conns_.erase(fd);
    close(fd);
  }

  const int listener_;
  const int ep_;
  std::unordered_map<int, std::unique_ptr<Conn>> conns_;
  std::deque<int> order_;  // by accept; closed ones are passed over
};

int Listen(int port, int backlog, bool blocking) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (blocking ? 0 : SOCK_NONBLOCK), 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(static_cast<uint16_t>(port));
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || listen(fd, backlog) != 0) {
    std::fprintf(stderr, "floor_server: %s\n", std::strerror(errno));
    std::exit(1);
  }
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: floor_server PORT BACKLOG pool|epoll [PASSWORD]\n");
    return 2;
  }
  const int port = std::atoi(argv[1]);
  const int backlog = std::atoi(argv[2]);
  const std::string mode = argv[3];
  password = argc > 4 ? argv[4] : "";
  signal(SIGPIPE, SIG_IGN);
  rlimit lim;
  if (getrlimit(RLIMIT_NOFILE, &lim) == 0) {
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);
  }
  std::vector<std::thread> threads;
  if (mode == "pool") {
    const int listener = Listen(port, backlog, true);
    for (int i = 0; i < kPoolThreads; ++i) threads.emplace_back(PoolThread, listener);
  } else if (mode == "epoll") {
    const int listener = Listen(port, backlog, false);
    for (int i = 0; i < kEpollThreads; ++i)
      threads.emplace_back([listener] { EpollThread(listener).Run(); });
  } else {
    std::fprintf(stderr, "floor_server: no mode %s\n", mode.c_str());
    return 2;
  }
  for (auto& t : threads) t.join();
}
