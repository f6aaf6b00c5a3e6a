// The least a listener of this protocol can do: a blocking accept loop and one detached thread
// per connection that reads the message in blocking reads, replies with the 16 bytes and waits
// for the sender's close. It keeps nothing; a lower bound on per-message cost.
// Usage: floor_server PORT [BACKLOG]
#include <arpa/inet.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "intake/wire.h"
#include "net/socket.h"
#include "net/socket_error.h"

namespace {

constexpr net::Millis kNoLimit{24LL * 3600 * 1000};

void* Serve(void* arg) {
  std::unique_ptr<net::Socket> connection(static_cast<net::Socket*>(arg));
  if (connection->SetBlocking() != 0) return nullptr;
  intake::MessageParser parser;
  char buf[8192];
  try {
    while (parser.state() == intake::MessageParser::State::kNeedMore) {
      const size_t n = connection->Read(buf, std::min(parser.Wanted(), sizeof buf), kNoLimit);
      if (n == 0) {
        parser.EndOfInput();
      } else {
        parser.Feed(std::string_view(buf, n));
      }
    }
    if (parser.state() != intake::MessageParser::State::kComplete) return nullptr;
    connection->SendAll(intake::kReply, kNoLimit);
    connection->AwaitPeerClose(kNoLimit);
  } catch (const net::ESockError&) {
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: floor_server PORT [BACKLOG]\n");
    return 2;
  }
  const int port = std::atoi(argv[1]);
  const int backlog = argc > 2 ? std::atoi(argv[2]) : 1;
  signal(SIGPIPE, SIG_IGN);
  rlimit lim;
  if (getrlimit(RLIMIT_NOFILE, &lim) == 0) {
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);
  }
  in_addr loopback{};
  loopback.s_addr = htonl(INADDR_LOOPBACK);
  net::Socket listener;
  int err = listener.TryListen(loopback, static_cast<uint16_t>(port), backlog);
  if (err == 0) err = listener.SetBlocking();
  if (err != 0) {
    std::fprintf(stderr, "floor_server: %s\n", std::strerror(err));
    return 1;
  }
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  for (;;) {
    auto connection = std::make_unique<net::Socket>();
    const int failed = listener.TryAccept(*connection);
    if (failed == EMFILE || failed == ENFILE) usleep(100 * 1000);
    if (failed != 0) continue;
    pthread_t tid;
    if (pthread_create(&tid, &attr, Serve, connection.get()) == 0) (void)connection.release();
  }
}
