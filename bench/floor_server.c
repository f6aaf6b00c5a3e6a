// The least a listener of this protocol can do: a blocking accept loop and one detached thread
// per connection that reads the two length-prefixed fields, replies with the 16 bytes and waits
// for the sender's close. It keeps nothing; a lower bound on per-message cost.
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

static int ReadExact(int fd, char* buf, size_t len) {
  while (len > 0) {
    ssize_t n = recv(fd, buf, len, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    buf += n;
    len -= (size_t)n;
  }
  return 0;
}

// A 4-byte length field; decimal only, which is what the bench client sends. -1 when invalid.
static long ReadLength(int fd) {
  char field[5] = {0};
  if (ReadExact(fd, field, 4) != 0) return -1;
  char* end;
  long v = strtol(field, &end, 10);
  if (end == field || *end != '\0') return -1;
  return v < 0 ? 0 : v;
}

static void* Serve(void* arg) {
  int fd = (int)(intptr_t)arg;
  char field[9999];
  for (int i = 0; i < 2; i++) {
    long len = ReadLength(fd);
    if (len < 0 || len > 9999 || ReadExact(fd, field, (size_t)len) != 0) goto out;
  }
  if (send(fd, "OK              ", 16, MSG_NOSIGNAL) != 16) goto out;
  while (recv(fd, field, sizeof field, 0) > 0) {
  }
out:
  close(fd);
  return NULL;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: floor_server PORT [BACKLOG]\n");
    return 2;
  }
  int port = atoi(argv[1]);
  int backlog = argc > 2 ? atoi(argv[2]) : 1;
  signal(SIGPIPE, SIG_IGN);
  struct rlimit lim;
  if (getrlimit(RLIMIT_NOFILE, &lim) == 0) {
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);
  }
  int ls = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(ls, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  struct sockaddr_in addr = {.sin_family = AF_INET, .sin_port = htons((uint16_t)port)};
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(ls, (struct sockaddr*)&addr, sizeof addr) != 0 || listen(ls, backlog) != 0) {
    perror("floor_server");
    return 1;
  }
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  for (;;) {
    int fd = accept4(ls, NULL, NULL, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EMFILE || errno == ENFILE) usleep(100 * 1000);
      continue;
    }
    pthread_t tid;
    if (pthread_create(&tid, &attr, Serve, (void*)(intptr_t)fd) != 0) close(fd);
  }
}
