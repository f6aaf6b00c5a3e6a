// Load generator for message listeners: sends N messages, one connection each, from T threads,
// and reports the rate and the reply latency. Speaks the listener's protocol (4-digit length
// fields, 16-byte reply) or, for comparison, JSON-RPC over HTTP (aria2.addUri, one POST per
// connection). Optionally holds idle connections open while it measures, or floods the listener
// with silent and dripping connections and keeps the flood up a while after measuring.
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

enum Mode { kListener, kJsonRpc };

static struct {
  const char* host;
  int port;
  long count;
  int threads;
  enum Mode mode;
  const char* sender;
  const char* url_prefix;
  long hold;
  int pid;
  int timeout_ms;
  long base_threads;
  double seconds;
  int sources;  // threads spread over this many source addresses 127.0.0.2, ...; 0: any
  long flood_silent, flood_drip;
  double flood_hold;  // seconds the flood stays up after the messages
} opt = {"127.0.0.1", 55443, 1000, 1, kListener, "", "gopher://bench/", 0, 0, 15000,
         0,           0,     0,    0, 0,         0};

static struct sockaddr_in server;
static double* latencies;  // seconds, one per message that got its whole reply
static atomic_long next_index;
static atomic_long done_count;
static atomic_long failed_count;
static double stop_at;  // no message starts after this time when opt.seconds is set

static double Now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

static int SendAll(int fd, const char* data, size_t len) {
  while (len > 0) {
    ssize_t n = send(fd, data, len, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    data += n;
    len -= (size_t)n;
  }
  return 0;
}

static size_t BuildMessage(char* out, size_t cap, long index) {
  char url[512];
  snprintf(url, sizeof url, "%s%ld", opt.url_prefix, index);
  if (opt.mode == kListener) {
    return (size_t)snprintf(out, cap, "%04zu%s%04zu%s", strlen(opt.sender), opt.sender, strlen(url),
                            url);
  }
  char body[768];
  int blen = snprintf(body, sizeof body,
                      "{\"jsonrpc\":\"2.0\",\"id\":\"%ld\",\"method\":\"aria2.addUri\","
                      "\"params\":[[\"%s\"]]}",
                      index, url);
  return (size_t)snprintf(out, cap,
                          "POST /jsonrpc HTTP/1.1\r\nHost: %s:%d\r\n"
                          "Content-Type: application/json\r\nContent-Length: %d\r\n"
                          "Connection: close\r\n\r\n%s",
                          opt.host, opt.port, blen, body);
}

// True once the whole reply is in: 16 bytes, or an HTTP reply with all of its body.
static int ReplyComplete(const char* buf, size_t len) {
  if (opt.mode == kListener) return len >= 16;
  const char* end = memmem(buf, len, "\r\n\r\n", 4);
  if (!end) return 0;
  const char* cl = memmem(buf, (size_t)(end - buf), "Content-Length:", 15);
  if (!cl) return 0;
  long want = strtol(cl + 15, NULL, 10);
  return (long)(len - (size_t)(end + 4 - buf)) >= want;
}

static int WaitReadable(int fd, int ms) {
  struct pollfd p = {fd, POLLIN, 0};
  for (;;) {
    int r = poll(&p, 1, ms);
    if (r < 0 && errno == EINTR) continue;
    return r;
  }
}

// Many machines sending at once: a source address per sender thread.
static int BindSource(int fd, int thread) {
  if (opt.sources <= 0) return 0;
  struct sockaddr_in src = {.sin_family = AF_INET};
  src.sin_addr.s_addr = htonl(0x7f000002u + (uint32_t)(thread % opt.sources));
  return bind(fd, (struct sockaddr*)&src, sizeof src);
}

// One message on its own connection; the latency in seconds, or -1 on failure.
static double OneMessage(long index, int thread) {
  char msg[2048], reply[8192];
  size_t len = BuildMessage(msg, sizeof msg, index);
  double start = Now();
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  double result = -1;
  if (BindSource(fd, thread) != 0) goto out;
  if (connect(fd, (struct sockaddr*)&server, sizeof server) != 0) goto out;
  if (SendAll(fd, msg, len) != 0) goto out;
  size_t have = 0;
  while (!ReplyComplete(reply, have)) {
    if (have == sizeof reply) goto out;
    if (WaitReadable(fd, opt.timeout_ms) <= 0) goto out;
    ssize_t n = recv(fd, reply + have, sizeof reply - have, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) goto out;
    have += (size_t)n;
  }
  if (opt.mode == kListener && memcmp(reply, "OK              ", 16) != 0) goto out;
  if (opt.mode == kJsonRpc && memmem(reply, have, "\"result\"", 8) == NULL) goto out;
  result = Now() - start;
out:
  close(fd);
  return result;
}

static void* Worker(void* arg) {
  int thread = (int)(intptr_t)arg;
  for (;;) {
    if (opt.seconds > 0 && Now() > stop_at) break;
    long i = atomic_fetch_add(&next_index, 1);
    if (i >= opt.count) break;
    double lat = OneMessage(i, thread);
    if (lat < 0) {
      atomic_fetch_add(&failed_count, 1);
    } else {
      latencies[atomic_fetch_add(&done_count, 1)] = lat;
    }
  }
  return NULL;
}

// Opens `n` connections that each send one byte of a length field and then nothing. The
// listener's backlog is small: a connect that finds it full loses its SYN for a second, so one
// that is not through within 20 ms is dropped and tried again. The byte makes the kernel resend
// an ACK that found the accept queue full. Returns how many are established.
static long HoldIdle(long n, int* fds) {
  enum { kWindow = 2 };
  long established = 0;
  struct pollfd pending[kWindow];
  double started[kWindow];
  int in_flight = 0;
  double deadline = Now() + 120;
  while (established + in_flight < n || in_flight > 0) {
    if (Now() > deadline) break;
    while (established + in_flight < n && in_flight < kWindow) {
      int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      if (fd < 0) {
        n = established + in_flight;
        break;
      }
      if (connect(fd, (struct sockaddr*)&server, sizeof server) != 0 && errno != EINPROGRESS) {
        close(fd);
        continue;
      }
      pending[in_flight] = (struct pollfd){fd, POLLOUT, 0};
      started[in_flight++] = Now();
    }
    poll(pending, (nfds_t)in_flight, 5);
    double now = Now();
    for (int i = 0; i < in_flight;) {
      int err = 0;
      socklen_t elen = sizeof err;
      if (pending[i].revents != 0) {
        getsockopt(pending[i].fd, SOL_SOCKET, SO_ERROR, &err, &elen);
        if (err == 0 && send(pending[i].fd, "0", 1, MSG_NOSIGNAL) == 1) {
          fds[established++] = pending[i].fd;
        } else {
          close(pending[i].fd);
        }
      } else if (now - started[i] > 0.02) {
        close(pending[i].fd);
      } else {
        i++;
        continue;
      }
      pending[i] = pending[in_flight - 1];
      started[i] = started[in_flight - 1];
      pending[i].revents = 0;
      in_flight--;
    }
  }
  for (int i = 0; i < in_flight; i++) close(pending[i].fd);
  return established;
}

// The flood: silent connections (nothing sent) and dripping ones (a byte a second of a message
// that never completes), opened as fast as one client can; a connect not through within 20 ms
// (its SYN met the full accept queue) is dialled again at once. After the first opening, a
// connection the listener closes is dialled again, so the pressure stays.
enum { kFloodWindow = 64 };
static struct {
  int* fds;
  unsigned char* state;  // 0 free, 1 connecting, 2 open
  double* since;
  unsigned* dripped;  // bytes a dripping connection sent so far
  long n;
  atomic_int phase;  // 0 opening, 1 opened, 2 stop
  atomic_long established, closed_by_listener, dialled;
  double open_secs;
} flood;

static int FloodDial(long i) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (connect(fd, (struct sockaddr*)&server, sizeof server) != 0 && errno != EINPROGRESS) {
    close(fd);
    return -1;
  }
  flood.fds[i] = fd;
  flood.state[i] = 1;
  flood.since[i] = Now();
  flood.dripped[i] = 0;
  atomic_fetch_add(&flood.dialled, 1);
  return 0;
}

static void FloodClose(long i) {
  close(flood.fds[i]);
  flood.state[i] = 0;
}

// One pass: dial free slots (at most kFloodWindow connecting), finish connects, drip, notice
// closes. Returns the number of open connections.
static long FloodStep(long* connecting) {
  struct pollfd* p = calloc((size_t)flood.n, sizeof *p);
  double now = Now();
  for (long i = 0; i < flood.n; i++) {
    if (flood.state[i] == 0 && *connecting < kFloodWindow && FloodDial(i) == 0) ++*connecting;
    p[i].fd = flood.state[i] ? flood.fds[i] : -1;
    p[i].events = flood.state[i] == 1 ? POLLOUT : POLLIN;
  }
  poll(p, (nfds_t)flood.n, 5);
  now = Now();
  long open = 0;
  for (long i = 0; i < flood.n; i++) {
    if (flood.state[i] == 1) {
      int err = 0;
      socklen_t elen = sizeof err;
      if (p[i].revents) {
        getsockopt(flood.fds[i], SOL_SOCKET, SO_ERROR, &err, &elen);
        --*connecting;
        if (err != 0) {
          FloodClose(i);
          continue;
        }
        flood.state[i] = 2;
        flood.since[i] = now;
        atomic_fetch_add(&flood.established, 1);
        open++;
        continue;
      } else if (now - flood.since[i] > 0.02) {
        --*connecting;
        FloodClose(i);
        continue;
      } else {
        continue;
      }
    }
    if (flood.state[i] != 2) continue;
    if (p[i].revents) {  // the listener closed it: it never answers these
      atomic_fetch_add(&flood.closed_by_listener, 1);
      FloodClose(i);
      continue;
    }
    if (i < opt.flood_drip && now - flood.since[i] >= 1.0) {
      // A sender name of four bytes, then a text of 9999 that comes a byte at a time.
      static const char kDrip[] = "0004drip9999";
      unsigned k = flood.dripped[i]++;
      flood.since[i] = now;
      send(flood.fds[i], k < sizeof kDrip - 1 ? kDrip + k : "x", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    open++;
  }
  free(p);
  return open;
}

static void* FloodThread(void* arg) {
  (void)arg;
  long connecting = 0;
  double t0 = Now(), deadline = t0 + 120;
  while (atomic_load(&flood.phase) == 0) {
    // Opened once every slot has been established at least once, or the time is up.
    FloodStep(&connecting);
    if (atomic_load(&flood.established) >= flood.n || Now() > deadline) {
      flood.open_secs = Now() - t0;
      atomic_store(&flood.phase, 1);
    }
  }
  while (atomic_load(&flood.phase) == 1) FloodStep(&connecting);
  for (long i = 0; i < flood.n; i++)
    if (flood.state[i]) FloodClose(i);
  return NULL;
}

static long ReadStatusKib(int pid, const char* key) {
  char path[64], line[256];
  snprintf(path, sizeof path, "/proc/%d/status", pid);
  FILE* f = fopen(path, "r");
  if (!f) return -1;
  long value = -1;
  size_t klen = strlen(key);
  while (fgets(line, sizeof line, f)) {
    if (strncmp(line, key, klen) == 0 && line[klen] == ':') {
      value = strtol(line + klen + 1, NULL, 10);
      break;
    }
  }
  fclose(f);
  return value;
}

static int CompareDouble(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

static double Quantile(const double* sorted, long n, double q) {
  if (n == 0) return 0;
  long i = (long)(q * (double)(n - 1) + 0.5);
  return sorted[i];
}

static void Usage(void) {
  fprintf(stderr,
          "usage: intake_client [-H host] -p port [-n count] [-t threads] [-j] [-s sender]\n"
          "                     [-u url-prefix] [-i idle-connections] [-P pid] [-T timeout-ms]\n"
          "                     [-D seconds] [-A sources] [-F silent -R dripping -W seconds]\n"
          "  -A  spread the sender threads over this many source addresses 127.0.0.2, ...\n"
          "  -F, -R  flood: silent and dripping connections opened before the messages\n"
          "  -W  keep the flood up this many seconds after the messages\n"
          "  -D  start no message after this many seconds (the rate counts finished ones)\n"
          "  -j  JSON-RPC (aria2.addUri over HTTP POST) instead of the listener protocol\n"
          "  -P  report VmRSS and Threads of this process while the idle connections are held\n");
  exit(2);
}

int main(int argc, char** argv) {
  int c;
  while ((c = getopt(argc, argv, "H:p:n:t:js:u:i:P:T:D:A:F:R:W:")) != -1) {
    switch (c) {
      case 'H':
        opt.host = optarg;
        break;
      case 'p':
        opt.port = atoi(optarg);
        break;
      case 'n':
        opt.count = atol(optarg);
        break;
      case 't':
        opt.threads = atoi(optarg);
        break;
      case 'j':
        opt.mode = kJsonRpc;
        break;
      case 's':
        opt.sender = optarg;
        break;
      case 'u':
        opt.url_prefix = optarg;
        break;
      case 'i':
        opt.hold = atol(optarg);
        break;
      case 'P':
        opt.pid = atoi(optarg);
        break;
      case 'T':
        opt.timeout_ms = atoi(optarg);
        break;
      case 'D':
        opt.seconds = atof(optarg);
        break;
      case 'A':
        opt.sources = atoi(optarg);
        break;
      case 'F':
        opt.flood_silent = atol(optarg);
        break;
      case 'R':
        opt.flood_drip = atol(optarg);
        break;
      case 'W':
        opt.flood_hold = atof(optarg);
        break;
      default:
        Usage();
    }
  }
  if (opt.port <= 0 || opt.count < 0 || opt.threads < 1 || strlen(opt.sender) > 9999) Usage();
  server.sin_family = AF_INET;
  server.sin_port = htons((uint16_t)opt.port);
  if (inet_pton(AF_INET, opt.host, &server.sin_addr) != 1) Usage();

  struct rlimit lim;
  if (getrlimit(RLIMIT_NOFILE, &lim) == 0) {
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);
  }

  int* held = NULL;
  long held_count = 0;
  if (opt.hold > 0) {
    held = calloc((size_t)opt.hold, sizeof *held);
    if (opt.pid > 0) opt.base_threads = ReadStatusKib(opt.pid, "Threads");
    double t0 = Now();
    held_count = HoldIdle(opt.hold, held);
    // Established here is not yet accepted there: wait until the listener's thread count has
    // settled (it holds no more connections than its budget allows).
    if (opt.pid > 0) {
      double until = Now() + 30, stable_since = Now();
      long last = -1;
      while (Now() < until && Now() - stable_since < 0.5) {
        long now_threads = ReadStatusKib(opt.pid, "Threads");
        if (now_threads != last) stable_since = Now();
        last = now_threads;
        usleep(20 * 1000);
      }
    }
    printf("held=%ld hold_secs=%.3f ", held_count, Now() - t0);
    usleep(200 * 1000);
    if (opt.pid > 0) {
      printf("rss_kib=%ld threads=%ld ", ReadStatusKib(opt.pid, "VmRSS"),
             ReadStatusKib(opt.pid, "Threads"));
    }
  }

  pthread_t flood_tid;
  flood.n = opt.flood_silent + opt.flood_drip;
  if (flood.n > 0) {
    flood.fds = calloc((size_t)flood.n, sizeof *flood.fds);
    flood.state = calloc((size_t)flood.n, 1);
    flood.since = calloc((size_t)flood.n, sizeof *flood.since);
    flood.dripped = calloc((size_t)flood.n, sizeof *flood.dripped);
    pthread_create(&flood_tid, NULL, FloodThread, NULL);
    while (atomic_load(&flood.phase) == 0) usleep(1000);
    printf("flood_established=%ld flood_secs=%.3f ", atomic_load(&flood.established),
           flood.open_secs);
    if (opt.pid > 0) {
      printf("rss_kib=%ld threads=%ld ", ReadStatusKib(opt.pid, "VmRSS"),
             ReadStatusKib(opt.pid, "Threads"));
    }
  }

  latencies = calloc((size_t)(opt.count > 0 ? opt.count : 1), sizeof *latencies);
  pthread_t* tids = calloc((size_t)opt.threads, sizeof *tids);
  double start = Now();
  stop_at = start + opt.seconds;
  for (int i = 0; i < opt.threads; i++) pthread_create(&tids[i], NULL, Worker, (void*)(intptr_t)i);
  for (int i = 0; i < opt.threads; i++) pthread_join(tids[i], NULL);
  double secs = Now() - start;

  long n = atomic_load(&done_count);
  qsort(latencies, (size_t)n, sizeof *latencies, CompareDouble);
  printf("ok=%ld failed=%ld secs=%.3f rate=%.1f p50_ms=%.3f p99_ms=%.3f max_ms=%.3f", n,
         atomic_load(&failed_count), secs, secs > 0 ? (double)n / secs : 0,
         Quantile(latencies, n, 0.5) * 1e3, Quantile(latencies, n, 0.99) * 1e3,
         n ? latencies[n - 1] * 1e3 : 0);
  if (opt.hold > 0 && opt.pid > 0) {
    printf(" rss_after_kib=%ld", ReadStatusKib(opt.pid, "VmRSS"));
  }
  printf("\n");
  fflush(stdout);
  if (flood.n > 0) {
    double until = Now() + opt.flood_hold;
    while (Now() < until) usleep(50 * 1000);
    atomic_store(&flood.phase, 2);
    pthread_join(flood_tid, NULL);
    printf("flood_dialled=%ld flood_closed=%ld\n", atomic_load(&flood.dialled),
           atomic_load(&flood.closed_by_listener));
  }
  for (long i = 0; i < held_count; i++) close(held[i]);
  free(held);
  free(tids);
  free(latencies);
  return atomic_load(&failed_count) == 0 ? 0 : 1;
}
