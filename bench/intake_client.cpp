// Load generator for message listeners: sends N messages, one connection each, from T threads,
// and reports the rate and the reply latency. Speaks the listener's protocol (the program's own
// wire format and 16-byte reply) or, for comparison, JSON-RPC over HTTP (aria2.addUri, one POST
// per connection). Optionally holds idle connections open while it measures, or floods the
// listener with silent and dripping connections and keeps the flood up a while after measuring.
#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "intake/wire.h"
#include "net/socket.h"
#include "net/socket_error.h"
#include "net/socket_test_access.h"

namespace {

enum class Mode { kListener, kJsonRpc };

struct Options {
  std::string host = "127.0.0.1";
  int port = 55443;
  long count = 1000;
  int threads = 1;
  Mode mode = Mode::kListener;
  std::string sender;
  std::string url_prefix = "gopher://bench/";
  long hold = 0;
  int pid = 0;
  int timeout_ms = 15000;
  double seconds = 0;
  int sources = 0;  // sender threads spread over this many source addresses 127.0.0.2, ...
  long flood_silent = 0, flood_drip = 0;
  double flood_hold = 0;             // seconds the flood stays up after the messages
  bool flood_redial_always = false;  // dial closed flood connections again while measuring
  int storm_rate = 0;                // silent connections a second from each source address
  int keep_senders = 0;  // senders that keep sending, one after another, during the storm
} opt;

in_addr server_addr;
std::vector<double> latencies;  // seconds, one per message that got its whole reply
std::atomic<long> next_index{0};
std::atomic<long> done_count{0};
std::atomic<long> failed_count{0};
double stop_at = 0;  // no message starts after this time when opt.seconds is set

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string BuildMessage(long index) {
  const std::string url = opt.url_prefix + std::to_string(index);
  if (opt.mode == Mode::kListener) return intake::EncodeMessage(opt.sender, url);
  const std::string body = "{\"jsonrpc\":\"2.0\",\"id\":\"" + std::to_string(index) +
                           "\",\"method\":\"aria2.addUri\",\"params\":[[\"" + url + "\"]]}";
  return "POST /jsonrpc HTTP/1.1\r\nHost: " + opt.host + ":" + std::to_string(opt.port) +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

// True once the whole reply is in: 16 bytes, or an HTTP reply with all of its body.
bool ReplyComplete(const std::string& reply) {
  if (opt.mode == Mode::kListener) return reply.size() >= intake::kReply.size();
  const size_t end = reply.find("\r\n\r\n");
  if (end == std::string::npos) return false;
  const size_t cl = reply.substr(0, end).find("Content-Length:");
  if (cl == std::string::npos) return false;
  const long want = std::strtol(reply.c_str() + cl + 15, nullptr, 10);
  return static_cast<long>(reply.size() - end - 4) >= want;
}

bool ReplyAccepted(const std::string& reply) {
  if (opt.mode == Mode::kListener) return reply.compare(0, 16, intake::kReply) == 0;
  return reply.find("\"result\"") != std::string::npos;
}

// Many machines sending at once: a source address per sender thread.
in_addr SourceOf(int thread) {
  in_addr src{};
  src.s_addr = htonl(0x7f000002u + static_cast<uint32_t>(thread % opt.sources));
  return src;
}

// One message on its own connection; the latency in seconds, or -1 on failure.
double OneMessage(long index, int thread) {
  const std::string msg = BuildMessage(index);
  const net::Millis limit(opt.timeout_ms);
  const double start = Now();
  net::Socket s;
  if (net::test_access::Open(s) != 0) return -1;
  // In turn over the addresses: one address alone would run out of ports in TIME_WAIT. The port
  // is picked at the connect: a bind that picks it searches every port of the address in use.
  int one = 1;
  if (opt.sources > 0 &&
      (setsockopt(s.Fd(), IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one) != 0 ||
       net::test_access::Bind(s, SourceOf(static_cast<int>(index) + thread), 0) != 0))
    return -1;
  setsockopt(s.Fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::string reply;
  try {
    if (net::test_access::ConnectOpened(s, server_addr, static_cast<uint16_t>(opt.port), limit) !=
        net::Socket::ConnectResult::kConnected)
      return -1;
    s.SendAll(msg, limit);
    char buf[8192];
    while (!ReplyComplete(reply)) {
      if (reply.size() >= sizeof buf) return -1;
      const size_t n = s.Read(buf, sizeof buf - reply.size(), limit);
      if (n == 0) return -1;
      reply.append(buf, n);
    }
  } catch (const net::ESockError&) {
    return -1;
  }
  return ReplyAccepted(reply) ? Now() - start : -1;
}

void Worker(int thread) {
  for (;;) {
    if (opt.seconds > 0 && Now() > stop_at) break;
    const long i = next_index++;
    if (i >= opt.count) break;
    const double lat = OneMessage(i, thread);
    if (lat < 0) {
      ++failed_count;
    } else {
      latencies[done_count++] = lat;
    }
  }
}

// Opens `n` connections that each send one byte of a length field and then nothing. The
// listener's backlog is small: a connect that finds it full loses its SYN for a second, so one
// that is not through within 20 ms is dropped and tried again, from two dialers at a time. The
// byte makes the kernel resend an ACK that found the accept queue full.
std::vector<net::Socket> HoldIdle(long n) {
  constexpr int kDialers = 2;
  std::vector<net::Socket> held;
  std::mutex m;
  std::atomic<long> wanted{n};
  const double deadline = Now() + 120;
  std::vector<std::thread> dialers;
  for (int d = 0; d < kDialers; ++d) {
    dialers.emplace_back([&] {
      while (Now() < deadline && wanted-- > 0) {
        for (;;) {
          if (Now() > deadline) return;
          net::Socket s;
          try {
            const auto result =
                s.Connect(server_addr, static_cast<uint16_t>(opt.port), net::Millis(20));
            if (result != net::Socket::ConnectResult::kConnected) continue;
            s.SendAll("0", net::Millis(1000));
          } catch (const net::ESockError&) {
            return;  // out of descriptors or ports: hold what we have
          }
          std::lock_guard lock(m);
          held.push_back(std::move(s));
          break;
        }
      }
    });
  }
  for (auto& t : dialers) t.join();
  return held;
}

// The flood: silent connections (nothing sent) and dripping ones (a byte a second of a message
// that never completes), opened as fast as one client can; a connect not through within 20 ms
// (its SYN met the full accept queue) is dialled again at once. While the messages are measured
// it only holds; afterwards a connection the listener closes is dialled again, so the pressure
// stays while the downloads run.
class Flood {
 public:
  enum Phase { kOpening, kHolding, kRedialling, kStopping };

  Flood(long silent, long drip) : slots_(static_cast<size_t>(silent + drip)), drip_(drip) {
    thread_ = std::thread([this] { Run(); });
    while (phase_ == kOpening) usleep(1000);
  }
  ~Flood() {
    phase_ = kStopping;
    thread_.join();
  }
  void Redial() { phase_ = kRedialling; }
  long Established() const { return established_; }
  long ClosedByListener() const { return closed_; }
  long Dialled() const { return dialled_; }
  double OpenSecs() const { return open_secs_; }

 private:
  enum State { kFree, kConnecting, kOpen };
  struct Slot {
    net::Socket socket;
    State state = kFree;
    double since = 0;
    unsigned dripped = 0;  // bytes sent so far
  };
  static constexpr int kWindow = 64;

  void Run() {
    const double t0 = Now(), deadline = t0 + 120;
    while (phase_ == kOpening) {
      Step(true);
      if (established_ >= static_cast<long>(slots_.size()) || Now() > deadline) {
        open_secs_ = Now() - t0;
        phase_ = kHolding;
      }
    }
    while (phase_ != kStopping) Step(phase_ == kRedialling || opt.flood_redial_always);
  }

  void Dial(Slot& slot) {
    if (net::test_access::Open(slot.socket) != 0) return;
    const int index = static_cast<int>(&slot - slots_.data());
    if (opt.sources > 0 && net::test_access::Bind(slot.socket, SourceOf(index), 0) != 0) {
      slot.socket.Close();
      return;
    }
    const sockaddr_in to{AF_INET, htons(static_cast<uint16_t>(opt.port)), server_addr, {}};
    if (connect(slot.socket.Fd(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 &&
        errno != EINPROGRESS) {
      slot.socket.Close();
      return;
    }
    slot.state = kConnecting;
    slot.since = Now();
    slot.dripped = 0;
    ++connecting_;
    ++dialled_;
  }

  void Free(Slot& slot) {
    if (slot.state == kConnecting) --connecting_;
    slot.socket.Close();
    slot.state = kFree;
  }

  // One pass: dial free slots (at most kWindow connecting), finish connects, drip, and notice
  // the listener's closes.
  void Step(bool dial) {
    std::vector<pollfd> fds(slots_.size(), pollfd{-1, 0, 0});
    for (size_t i = 0; i < slots_.size(); ++i) {
      Slot& slot = slots_[i];
      if (dial && slot.state == kFree && connecting_ < kWindow) Dial(slot);
      if (slot.state != kFree)
        fds[i] = {slot.socket.Fd(),
                  static_cast<short>(slot.state == kConnecting ? POLLOUT : POLLIN), 0};
    }
    poll(fds.data(), fds.size(), 5);
    const double now = Now();
    for (size_t i = 0; i < slots_.size(); ++i) {
      Slot& slot = slots_[i];
      if (slot.state == kConnecting) {
        if (!fds[i].revents) {
          if (now - slot.since > 0.02) Free(slot);
          continue;
        }
        int err = 0;
        socklen_t len = sizeof err;
        getsockopt(slot.socket.Fd(), SOL_SOCKET, SO_ERROR, &err, &len);
        if (err != 0) {
          Free(slot);
          continue;
        }
        --connecting_;
        slot.state = kOpen;
        slot.since = now;
        ++established_;
      } else if (slot.state == kOpen && fds[i].revents) {  // it never answers these
        ++closed_;
        Free(slot);
      } else if (slot.state == kOpen && static_cast<long>(i) < drip_ && now - slot.since >= 1) {
        // A sender name of four bytes, then a text of 9999 that comes a byte at a time.
        static const char kDrip[] = "0004drip9999";
        const unsigned k = slot.dripped++;
        slot.since = now;
        send(slot.socket.Fd(), k < sizeof kDrip - 1 ? kDrip + k : "x", 1,
             MSG_NOSIGNAL | MSG_DONTWAIT);
      }
    }
  }

  std::vector<Slot> slots_;
  const long drip_;
  int connecting_ = 0;
  std::atomic<Phase> phase_{kOpening};
  std::atomic<long> established_{0}, closed_{0}, dialled_{0};
  double open_secs_ = 0;
  std::thread thread_;
};

// Silent connections at a steady rate from each source address, each held until the listener
// closes it (or, past 8,000 held, the oldest goes); a connect not through within 100 ms is
// dropped. An epoll set tells of connects done and closes, so the pace does not fall with the
// number held. Runs until destroyed.
class Storm {
 public:
  Storm() : ep_(epoll_create1(EPOLL_CLOEXEC)), thread_([this] { Run(); }) {}
  ~Storm() {
    stop_ = true;
    thread_.join();
    for (const auto& [fd, h] : held_) close(fd);
    close(ep_);
  }
  long Dialled() const { return dialled_; }
  long ClosedByListener() const { return closed_; }
  long Failed() const { return failed_; }

 private:
  struct Held {
    bool connected;
    double since;
  };
  static constexpr size_t kMostHeld = 8000;

  // Dials what the rate owes by now, then takes the events of the rest of a 5 ms step.
  void Run() {
    const int sources = std::max(1, opt.sources);
    const double start = Now();
    long turn = 0;
    while (!stop_) {
      const long owed = static_cast<long>((Now() - start) * opt.storm_rate * sources);
      while (turn < owed) Dial(static_cast<int>(turn++ % sources));
      Events(5);
      DropStale();
    }
  }

  void Dial(int source) {
    while (held_.size() >= kMostHeld && !order_.empty()) Drop(order_.front());
    net::Socket s;
    // The port is picked at the connect, by the connection's own hash: a bind that picks it
    // searches every port of the address in use.
    int one = 1;
    if (net::test_access::Open(s) != 0 ||
        setsockopt(s.Fd(), IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one) != 0 ||
        net::test_access::Bind(s, SourceOf(source), 0) != 0) {
      ++failed_;
      return;
    }
    const sockaddr_in to{AF_INET, htons(static_cast<uint16_t>(opt.port)), server_addr, {}};
    if (connect(s.Fd(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 &&
        errno != EINPROGRESS) {
      ++failed_;
      return;
    }
    const int fd = s.Release().Release();
    epoll_event ev{};
    ev.events = EPOLLOUT | EPOLLIN | EPOLLRDHUP;
    ev.data.fd = fd;
    epoll_ctl(ep_, EPOLL_CTL_ADD, fd, &ev);
    held_[fd] = {false, Now()};
    order_.push_back(fd);
    ++dialled_;
  }

  void Events(int wait_ms) {
    epoll_event events[256];
    const int n = epoll_wait(ep_, events, 256, wait_ms);
    for (int i = 0; i < n; ++i) {
      const int fd = events[i].data.fd;
      const auto found = held_.find(fd);
      if (found == held_.end()) continue;
      if (!found->second.connected && (events[i].events & EPOLLOUT)) {
        int err = 0;
        socklen_t len = sizeof err;
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
        if (err != 0) {
          Drop(fd);
          continue;
        }
        found->second.connected = true;
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLRDHUP;
        ev.data.fd = fd;
        epoll_ctl(ep_, EPOLL_CTL_MOD, fd, &ev);
        continue;
      }
      if (found->second.connected && (events[i].events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP))) {
        ++closed_;  // it never answers these
        Drop(fd);
      }
    }
  }

  // Connects not through within 100 ms: their SYN met a full queue.
  void DropStale() {
    const double now = Now();
    while (!order_.empty()) {
      const auto found = held_.find(order_.front());
      if (found == held_.end()) {
        order_.pop_front();
        continue;
      }
      if (found->second.connected || now - found->second.since < 0.1) break;
      Drop(order_.front());
    }
  }

  void Drop(int fd) {
    if (held_.erase(fd)) {
      epoll_ctl(ep_, EPOLL_CTL_DEL, fd, nullptr);
      close(fd);
    }
    if (!order_.empty() && order_.front() == fd) order_.pop_front();
  }

  const int ep_;
  std::unordered_map<int, Held> held_;
  std::deque<int> order_;  // by dial; ones gone are passed over
  std::atomic<bool> stop_{false};
  std::atomic<long> dialled_{0}, closed_{0}, failed_{0};
  std::thread thread_;
};

// A sender that keeps sending: its message goes a byte every 30 ms, from 127.0.0.1. True when
// the whole reply came.
bool KeepSending(long index) {
  const std::string msg = BuildMessage(index);
  net::Socket s;
  try {
    if (s.Connect(server_addr, static_cast<uint16_t>(opt.port), net::Millis(5000)) !=
        net::Socket::ConnectResult::kConnected)
      return false;
    for (char c : msg) {
      s.SendAll(std::string_view(&c, 1), net::Millis(5000));
      usleep(30 * 1000);
    }
    std::string reply;
    char buf[64];
    while (reply.size() < intake::kReply.size()) {
      const size_t n = s.Read(buf, sizeof buf, net::Millis(5000));
      if (n == 0) return false;
      reply.append(buf, n);
    }
    return ReplyAccepted(reply);
  } catch (const net::ESockError&) {
    return false;
  }
}

long ReadStatusKib(int pid, const char* key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  const size_t klen = std::strlen(key);
  while (std::getline(in, line)) {
    if (line.compare(0, klen, key) == 0 && line.size() > klen && line[klen] == ':')
      return std::strtol(line.c_str() + klen + 1, nullptr, 10);
  }
  return -1;
}

double Quantile(const std::vector<double>& sorted, long n, double q) {
  if (n == 0) return 0;
  const long i = static_cast<long>(q * static_cast<double>(n - 1) + 0.5);
  return sorted[i];
}

[[noreturn]] void Usage() {
  std::fprintf(
      stderr,
      "usage: intake_client [-H host] -p port [-n count] [-t threads] [-j] [-s sender]\n"
      "                     [-u url-prefix] [-i idle-connections] [-P pid] [-T timeout-ms]\n"
      "                     [-D seconds] [-A sources] [-F silent -R dripping -W seconds]\n"
      "  -A  spread the sender threads (and the flood) over this many source addresses\n"
      "      127.0.0.2, ...\n"
      "  -F, -R  flood: silent and dripping connections opened before the messages\n"
      "  -W  keep the flood up this many seconds after the messages\n"
      "  -X  the flood dials closed connections again from the start, also while measuring\n"
      "  -S  storm: this many silent connections a second from each source address (-A)\n"
      "  -K  during the storm, this many senders that keep sending (a byte every 30 ms)\n"
      "  -D  start no message after this many seconds (the rate counts finished ones)\n"
      "  -j  JSON-RPC (aria2.addUri over HTTP POST) instead of the listener protocol\n"
      "  -P  report VmRSS and Threads of this process while the idle connections are held\n");
  std::exit(2);
}

void ParseArgs(int argc, char** argv) {
  int c;
  while ((c = getopt(argc, argv, "H:p:n:t:js:u:i:P:T:D:A:F:R:W:XS:K:")) != -1) {
    switch (c) {
      case 'H':
        opt.host = optarg;
        break;
      case 'p':
        opt.port = std::atoi(optarg);
        break;
      case 'n':
        opt.count = std::atol(optarg);
        break;
      case 't':
        opt.threads = std::atoi(optarg);
        break;
      case 'j':
        opt.mode = Mode::kJsonRpc;
        break;
      case 's':
        opt.sender = optarg;
        break;
      case 'u':
        opt.url_prefix = optarg;
        break;
      case 'i':
        opt.hold = std::atol(optarg);
        break;
      case 'P':
        opt.pid = std::atoi(optarg);
        break;
      case 'T':
        opt.timeout_ms = std::atoi(optarg);
        break;
      case 'D':
        opt.seconds = std::atof(optarg);
        break;
      case 'A':
        opt.sources = std::atoi(optarg);
        break;
      case 'F':
        opt.flood_silent = std::atol(optarg);
        break;
      case 'R':
        opt.flood_drip = std::atol(optarg);
        break;
      case 'X':
        opt.flood_redial_always = true;
        break;
      case 'S':
        opt.storm_rate = std::atoi(optarg);
        break;
      case 'K':
        opt.keep_senders = std::atoi(optarg);
        break;
      case 'W':
        opt.flood_hold = std::atof(optarg);
        break;
      default:
        Usage();
    }
  }
  if (opt.port <= 0 || opt.port > 65535 || opt.count < 0 || opt.threads < 1 ||
      opt.sender.size() > intake::kMaxFieldSize)
    Usage();
  if (inet_pton(AF_INET, opt.host.c_str(), &server_addr) != 1) Usage();
}

// Holds the idle connections and prints what the listener's process looks like meanwhile.
std::vector<net::Socket> HoldAndReport() {
  const long base_threads = opt.pid > 0 ? ReadStatusKib(opt.pid, "Threads") : 0;
  const double t0 = Now();
  std::vector<net::Socket> held = HoldIdle(opt.hold);
  const long held_count = static_cast<long>(held.size());
  // Established here is not yet accepted there: wait until the listener's thread count has
  // settled (it holds no more connections than its budget allows).
  if (opt.pid > 0) {
    const double until = Now() + 30;
    double stable_since = Now();
    long last = base_threads;
    while (Now() < until && Now() - stable_since < 0.5) {
      const long now_threads = ReadStatusKib(opt.pid, "Threads");
      if (now_threads != last) stable_since = Now();
      last = now_threads;
      usleep(20 * 1000);
    }
  }
  std::printf("held=%ld hold_secs=%.3f ", held_count, Now() - t0);
  usleep(200 * 1000);
  if (opt.pid > 0) {
    std::printf("rss_kib=%ld threads=%ld ", ReadStatusKib(opt.pid, "VmRSS"),
                ReadStatusKib(opt.pid, "Threads"));
  }
  return held;
}

}  // namespace

int main(int argc, char** argv) {
  ParseArgs(argc, argv);
  rlimit lim;
  if (getrlimit(RLIMIT_NOFILE, &lim) == 0) {
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);
  }
  if (opt.storm_rate > 0) {
    long ok = 0;
    {
      Storm storm;
      usleep(1000 * 1000);  // the storm is at its pace
      for (long i = 0; i < opt.keep_senders; ++i) ok += KeepSending(i);
      std::printf("storm_dialled=%ld storm_closed=%ld storm_failed=%ld ", storm.Dialled(),
                  storm.ClosedByListener(), storm.Failed());
    }
    std::printf("kept_ok=%ld kept_tries=%d rate=0\n", ok, opt.keep_senders);
    return 0;
  }
  std::vector<net::Socket> held;
  if (opt.hold > 0) held = HoldAndReport();
  std::unique_ptr<Flood> flood;
  if (opt.flood_silent + opt.flood_drip > 0) {
    flood = std::make_unique<Flood>(opt.flood_silent, opt.flood_drip);
    std::printf("flood_established=%ld flood_secs=%.3f ", flood->Established(), flood->OpenSecs());
    if (opt.pid > 0)
      std::printf("rss_kib=%ld threads=%ld ", ReadStatusKib(opt.pid, "VmRSS"),
                  ReadStatusKib(opt.pid, "Threads"));
  }

  latencies.assign(static_cast<size_t>(std::max(opt.count, 1L)), 0.0);
  const double start = Now();
  stop_at = start + opt.seconds;
  std::vector<std::thread> workers;
  for (int i = 0; i < opt.threads; i++) workers.emplace_back(Worker, i);
  for (auto& w : workers) w.join();
  const double secs = Now() - start;

  const long n = done_count;
  std::sort(latencies.begin(), latencies.begin() + n);
  std::printf(
      "ok=%ld failed=%ld secs=%.3f rate=%.1f p50_ms=%.3f p95_ms=%.3f p99_ms=%.3f max_ms=%.3f", n,
      failed_count.load(), secs, secs > 0 ? static_cast<double>(n) / secs : 0,
      Quantile(latencies, n, 0.5) * 1e3, Quantile(latencies, n, 0.95) * 1e3,
      Quantile(latencies, n, 0.99) * 1e3, n ? latencies[n - 1] * 1e3 : 0);
  if (opt.hold > 0 && opt.pid > 0)
    std::printf(" rss_after_kib=%ld", ReadStatusKib(opt.pid, "VmRSS"));
  std::printf("\n");
  std::fflush(stdout);
  if (flood) {
    flood->Redial();
    std::this_thread::sleep_for(std::chrono::duration<double>(opt.flood_hold));
    std::printf("flood_dialled=%ld flood_closed=%ld\n", flood->Dialled(),
                flood->ClosedByListener());
    flood.reset();
  }
  return failed_count == 0 ? 0 : 1;
}
