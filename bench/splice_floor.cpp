// The floor for a plain download: the least a client must do to move a body from a socket into a
// file, which is splice through a pipe of 1 MiB (the kernel moves the bytes; nothing is copied
// through the program). HTTP: one GET over one connection, the body from the end of the reply
// header to the server's close. FTP: a login as anonymous, TYPE I, an active data connection
// (PORT, as the program's FTP client makes it) and RETR. The file is made when the first bytes
// of the body are in. Usage: bench_splice_floor http|ftp ADDRESS PORT PATH FILE [PIPE_KIB]
// (FILE in the current directory). Exit 0 when the body ended with the server's close.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "bench_splice_floor: %s: %s\n", what, std::strerror(errno));
  std::exit(1);
}

int Dial(const char* address, int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, address, &to.sin_addr) != 1) Fail("address");
  if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) Fail("connect");
  return fd;
}

void SendAll(int fd, const std::string& text) {
  if (send(fd, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size()))
    Fail("send");
}

// One reply of the control connection (its last line starts with three digits and a blank).
std::string Reply(int fd) {
  std::string all, line;
  char c;
  while (recv(fd, &c, 1, 0) == 1) {
    line += c;
    if (c != '\n') continue;
    all += line;
    if (line.size() >= 4 && line[3] == ' ') return all;
    line.clear();
  }
  Fail("control connection closed");
}

// Moves everything from `from` into `file` (made at the first bytes) through the pipe.
void Splice(int from, const char* file, const std::string& first, size_t pipe_size) {
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) Fail("pipe");
  fcntl(p[1], F_SETPIPE_SZ, static_cast<int>(pipe_size));
  int out = -1;
  auto make = [&] {
    if (out >= 0) return;
    out = open(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) Fail("open");
  };
  if (!first.empty()) {
    make();
    if (write(out, first.data(), first.size()) != static_cast<ssize_t>(first.size())) Fail("write");
  }
  for (;;) {
    const ssize_t n = splice(from, nullptr, p[1], nullptr, pipe_size, SPLICE_F_MOVE);
    if (n < 0) Fail("splice from the socket");
    if (n == 0) break;
    make();
    for (ssize_t left = n; left > 0;) {
      const ssize_t m =
          splice(p[0], nullptr, out, nullptr, static_cast<size_t>(left), SPLICE_F_MOVE);
      if (m <= 0) Fail("splice into the file");
      left -= m;
    }
  }
  make();
  close(out);
}

void Http(const char* address, int port, const char* path, const char* file, size_t pipe_size) {
  const int fd = Dial(address, port);
  SendAll(fd, std::string("GET ") + path + " HTTP/1.0\r\nHost: " + address + "\r\n\r\n");
  std::string head;
  char buf[4096];
  size_t end;
  while ((end = head.find("\r\n\r\n")) == std::string::npos) {
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) Fail("reply header");
    head.append(buf, static_cast<size_t>(n));
  }
  if (head.compare(0, 12, "HTTP/1.1 200") != 0 && head.compare(0, 12, "HTTP/1.0 200") != 0)
    Fail("status");
  Splice(fd, file, head.substr(end + 4), pipe_size);
}

void Ftp(const char* address, int port, const char* path, const char* file, size_t pipe_size) {
  const int control = Dial(address, port);
  Reply(control);
  SendAll(control, "USER anonymous\r\n");
  if (Reply(control).compare(0, 3, "331") == 0) {
    SendAll(control, "PASS floor@\r\n");
    Reply(control);
  }
  SendAll(control, "TYPE I\r\n");
  Reply(control);
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  inet_pton(AF_INET, address, &at.sin_addr);
  socklen_t len = sizeof at;
  if (bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
      listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&at), &len) != 0)
    Fail("data listener");
  const uint32_t a = ntohl(at.sin_addr.s_addr);
  const uint16_t p = ntohs(at.sin_port);
  char port_command[80];
  std::snprintf(port_command, sizeof port_command, "PORT %u,%u,%u,%u,%u,%u\r\n", a >> 24,
                (a >> 16) & 255, (a >> 8) & 255, a & 255, p >> 8, p & 255);
  SendAll(control, port_command);
  Reply(control);
  SendAll(control, std::string("RETR ") + path + "\r\n");
  if (Reply(control)[0] != '1') Fail("RETR refused");
  const int data = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (data < 0) Fail("accept");
  Splice(data, file, "", pipe_size);
  if (Reply(control).compare(0, 3, "226") != 0) Fail("transfer not complete");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: bench_splice_floor http|ftp ADDRESS PORT PATH FILE [PIPE_KIB]\n");
    return 2;
  }
  const size_t pipe_size = (argc > 6 ? std::strtoul(argv[6], nullptr, 10) : 1024) * 1024;
  const std::string kind = argv[1];
  if (kind == "http") {
    Http(argv[2], std::atoi(argv[3]), argv[4], argv[5], pipe_size);
  } else if (kind == "ftp") {
    Ftp(argv[2], std::atoi(argv[3]), argv[4], argv[5], pipe_size);
  } else {
    return 2;
  }
  return 0;
}
