// The floor for an HTTPS download: the least a client must do to fetch a body over TLS, and
// nothing more. It connects, runs the handshake with the certificate checked against the
// system's store (SSL_CERT_DIR and SSL_CERT_FILE apply) and the address, sends one GET, reads
// with SSL_read_ex into a 1 MiB buffer (unless told otherwise) and writes it to the file whenever
// it is full. The file is made when the first bytes of the body are in, as the clients it is
// measured against make theirs. Usage: bench_tls_floor ADDRESS PORT PATH FILE [BUFFER_KIB] (FILE in
// the current directory; the buffer is 1024 KiB unless given). Exit 0 when the reply was 200 and
// the body ended with the server's close.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "bench_tls_floor: %s\n", what);
  ERR_print_errors_fp(stderr);
  std::exit(1);
}

int Connect(const char* address, int port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, address, &sa.sin_addr) != 1) Fail("not a dotted IPv4 address");
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
    Fail("cannot connect");
  return fd;
}

SSL* Handshake(int fd, const char* address) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (!ctx || SSL_CTX_set_default_verify_paths(ctx) != 1) Fail("cannot set up TLS");
  SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  SSL* ssl = SSL_new(ctx);
  if (!ssl || SSL_set_fd(ssl, fd) != 1 ||
      X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), address) != 1)
    Fail("cannot set up the connection");
  if (SSL_connect(ssl) != 1) Fail("handshake failed");
  return ssl;
}

void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n <= 0) Fail("cannot write the file");
    data += n;
    size -= static_cast<size_t>(n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    std::fprintf(stderr, "usage: bench_tls_floor ADDRESS PORT PATH FILE [BUFFER_KIB]\n");
    return 2;
  }
  const size_t kBuffer = (argc == 6 ? std::strtoul(argv[5], nullptr, 10) : 1024) << 10;
  if (kBuffer == 0) Fail("the buffer must hold at least 1 KiB");
  const int sock = Connect(argv[1], std::atoi(argv[2]));
  SSL* ssl = Handshake(sock, argv[1]);
  const std::string request =
      std::string("GET ") + argv[3] + " HTTP/1.0\r\nHost: " + argv[1] + ":" + argv[2] + "\r\n\r\n";
  size_t sent = 0;
  if (SSL_write_ex(ssl, request.data(), request.size(), &sent) != 1) Fail("cannot send");

  std::unique_ptr<char[]> buf(new char[kBuffer]);
  size_t used = 0;
  size_t got = 0;
  size_t body = std::string::npos;  // where the body starts in buf, once the header is in
  while (body == std::string::npos) {
    if (used == kBuffer || SSL_read_ex(ssl, buf.get() + used, kBuffer - used, &got) != 1)
      Fail("no complete reply header");
    used += got;
    const size_t end = std::string_view(buf.get(), used).find("\r\n\r\n");
    if (end != std::string_view::npos) body = end + 4;
  }
  if (std::string_view(buf.get(), used).substr(0, 12).find(" 200") == std::string_view::npos)
    Fail("the reply is not 200");
  const int file = ::open(argv[4], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (file < 0) Fail("cannot create the file");
  std::memmove(buf.get(), buf.get() + body, used - body);
  used -= body;
  while (SSL_read_ex(ssl, buf.get() + used, kBuffer - used, &got) == 1) {
    used += got;
    if (used == kBuffer) {
      WriteAll(file, buf.get(), used);
      used = 0;
    }
  }
  // The server's close, with or without its closing alert, ends the body; all else is a fault.
  if (SSL_get_error(ssl, 0) != SSL_ERROR_ZERO_RETURN) Fail("the connection broke");
  WriteAll(file, buf.get(), used);
  if (::close(file) != 0) Fail("cannot close the file");
  return 0;
}
