// The web view's costs with long lists: the state call's time a page, the window's longest
// hold (the largest gap of a 1 ms timer on its thread) while clients poll as fast as they can,
// and the program's CPU share while 100 clients poll once a second. Prints one "name value" line
// a figure (times in ms), for bench/web_bench.py.
//   bench_web_view [ENTRIES] [POLL_SECONDS]   (default 1000000 and 20)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/main_form.h"
#include "app/web_wiring.h"
#include "ui/error_box.h"
#include "web/web_options.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr char kAuth[] = "Authorization: Basic dTpiZW5jaA==\r\n";  // u:bench

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// One keep-alive connection that asks for the state and reads the whole answer.
class Client {
 public:
  explicit Client(uint16_t port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
  }
  ~Client() { close(fd_); }
  // The body's size; 0 when the answer was not a whole 200.
  size_t Get(int page) {
    const std::string request = "GET /api/state?current=" + std::to_string(page) +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + kAuth + "\r\n";
    // Keep-alive: the connection stays for the next call.
    if (send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size()))
      return 0;
    std::string in;
    char buf[65536];
    size_t head_end = std::string::npos, length = 0;
    while (true) {
      const ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return 0;
      in.append(buf, n);
      if (head_end == std::string::npos && (head_end = in.find("\r\n\r\n")) != std::string::npos) {
        const size_t at = in.find("Content-Length: ");
        length = std::strtoull(in.c_str() + at + 16, nullptr, 10);
      }
      if (head_end != std::string::npos && in.size() >= head_end + 4 + length) break;
    }
    return in.compare(0, 12, "HTTP/1.1 200") == 0 ? length : 0;
  }

 private:
  int fd_ = -1;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The gaps of a 1 ms timer on the window's thread, in wall time and in the thread's own CPU
// time (which the machine's other work does not stretch): the largest and the 99.9th percentile.
struct Gaps {
  double max = 0;
  double p999 = 0;
  double cpu_max = 0;
  double cpu_p999 = 0;
};

double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Runs the window's event loop while `work` runs on a thread of its own; with `tick`, the gaps
// of a 1 ms timer meanwhile.
Gaps RunWhile(const std::function<void()>& work, bool tick = true) {
  QTimer timer;
  timer.setTimerType(Qt::PreciseTimer);
  timer.setInterval(1);
  Clock::time_point last = Clock::now();
  double last_cpu = ThreadCpuMs();
  std::vector<double> gaps, cpu_gaps;
  gaps.reserve(1 << 16);
  cpu_gaps.reserve(1 << 16);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    const Clock::time_point now = Clock::now();
    const double cpu = ThreadCpuMs();
    gaps.push_back(Ms(now - last));
    cpu_gaps.push_back(cpu - last_cpu);
    last = now;
    last_cpu = cpu;
  });
  if (tick) timer.start();
  QEventLoop loop;
  std::thread worker([&] {
    work();
    QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
  });
  loop.exec();
  worker.join();
  if (gaps.empty()) return {};
  std::sort(gaps.begin(), gaps.end());
  std::sort(cpu_gaps.begin(), cpu_gaps.end());
  const size_t at = gaps.size() * 999 / 1000;
  return {gaps.back(), gaps[at], cpu_gaps.back(), cpu_gaps[at]};
}

// The window's thread's longest single event (outermost only) while `measuring`: what one
// queued call of the view holds it for, in wall and in the thread's CPU time.
class TimedApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    if (!measuring || depth_ > 0 || QThread::currentThread() != thread())
      return QApplication::notify(receiver, event);
    ++depth_;
    const Clock::time_point wall = Clock::now();
    const double cpu = ThreadCpuMs();
    const bool done = QApplication::notify(receiver, event);
    longest_wall = std::max(longest_wall, Ms(Clock::now() - wall));
    longest_cpu = std::max(longest_cpu, ThreadCpuMs() - cpu);
    --depth_;
    return done;
  }
  bool measuring = false;
  double longest_wall = 0;
  double longest_cpu = 0;

 private:
  int depth_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const int entries = argc > 1 ? std::atoi(argv[1]) : 1000000;
  const int poll_seconds = argc > 2 ? std::atoi(argv[2]) : 20;
  TimedApplication application(argc, argv);
  ui::ErrorBoxes boxes({.sink = [](const std::string&) {}});
  app::TMain_Form form(boxes);
  // Nothing is fetched: only the web view works on the lists.
  form.Timer1.stop();
  form.TransferWatch.stop();
  std::vector<std::string> lines;
  for (int i = 0; i < entries; ++i) {
    lines.push_back("http://127.0.0.1:9/files/entry-" + std::to_string(i) + ".bin");
    if (lines.size() == 100000 || i + 1 == entries) {
      form.CurrentList().AppendLines(lines);
      lines.clear();
    }
  }
  form.DoneList().AppendLines({"http://127.0.0.1:9/done.bin"});
  app::WebWiring wiring(form);
  web::WebOptions options;
  // Below the range of the system's client ports, which other programs here use by the thousand.
  for (int attempt = 0; attempt < 50 && wiring.View().Port() == 0; ++attempt) {
    options.port = 20000 + (getpid() + attempt * 977) % 12000;
    wiring.View().Start(options, "bench");
  }
  const uint16_t port = wiring.View().Port();
  if (port == 0) return std::fprintf(stderr, "the web view did not start\n"), 1;
  const int pages = std::max(1, (entries + 999) / 1000);

  // The window's own part of a state call: one page of each list.
  std::vector<double> reads;
  for (int i = 0; i < 200; ++i) {
    const Clock::time_point t = Clock::now();
    wiring.Read({(i * 7919 % pages) * 1000, 0, 0}, 1000);
    reads.push_back(Ms(Clock::now() - t));
  }
  std::sort(reads.begin(), reads.end());
  std::printf("entries %d\nread_median %.3f\nread_max %.3f\n", entries, Median(reads),
              reads.back());

  // Whole state calls over loopback, one client back to back, and the window's longest hold.
  const Gaps idle = RunWhile([] { std::this_thread::sleep_for(std::chrono::seconds(3)); });
  std::vector<double> calls;
  size_t bytes = 0;
  application.measuring = true;
  const Gaps busy = RunWhile([&] {
    Client client(port);
    for (int i = 0; i < 2000; ++i) {
      const Clock::time_point t = Clock::now();
      bytes = client.Get(i * 7919 % pages);
      calls.push_back(Ms(Clock::now() - t));
      if (bytes == 0) std::abort();
    }
  });
  application.measuring = false;
  std::sort(calls.begin(), calls.end());
  std::printf("event_wall_max %.3f\nevent_cpu_max %.3f\n", application.longest_wall,
              application.longest_cpu);
  std::printf("page_bytes %zu\ncall_median %.3f\ncall_p99 %.3f\ncall_max %.3f\n", bytes,
              Median(calls), calls[calls.size() * 99 / 100], calls.back());
  for (const auto& [name, gaps] : {std::pair{"idle", idle}, std::pair{"busy", busy}}) {
    std::printf("gap_%s_max %.3f\ngap_%s_p999 %.3f\ncpu_gap_%s_max %.3f\ncpu_gap_%s_p999 %.3f\n",
                name, gaps.max, name, gaps.p999, name, gaps.cpu_max, name, gaps.cpu_p999);
  }
  std::fflush(stdout);

  // 100 clients once a second, spread over the second, from a process of their own so that only
  // the server's CPU counts; each poll on a connection of its own, as the view holds at most 64.
  const pid_t child = fork();
  if (child == 0) {
    const Clock::time_point start = Clock::now();
    for (int round = 0; round < poll_seconds; ++round) {
      for (int c = 0; c < 100; ++c) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(round * 1000 + c * 10));
        if (Client(port).Get(0) == 0) _exit(1);
      }
    }
    _exit(0);
  }
  int status = 0;
  const double cpu0 = CpuSeconds();
  const Clock::time_point wall0 = Clock::now();
  RunWhile([&] { waitpid(child, &status, 0); }, /*tick=*/false);
  const double cpu = CpuSeconds() - cpu0;
  const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
  std::printf("poll_seconds %d\npoll_cpu_percent %.3f\npoll_all_answered %d\n", poll_seconds,
              100 * cpu / wall, status == 0 ? 1 : 0);
  return status == 0 ? 0 : 1;
}
