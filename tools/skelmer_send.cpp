// skelmer-send: hands URLs to a running Skelmer, one message per URL, each on its own
// connection. The sender name of each message is the server password. Everything it echoes of
// a URL or of the server's answer is escaped, so no byte of it can drive the terminal.
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "intake/wire.h"
#include "net/resolve.h"
#include "net/socket.h"
#include "net/socket_error.h"
#include "settings/main_settings.h"
#include "tools/escape.h"
#include "tools/password_source.h"

namespace {

constexpr size_t kMaxField = intake::kMaxFieldSize;
constexpr auto kTimeout = std::chrono::seconds(30);
constexpr size_t kShownReply = 64;  // of an answer that is not the reply

std::string Usage() {
  return "Usage: skelmer-send [--host H] [--port P] [--password-file FILE | --empty-password]\n"
         "                    URL... | -\n"
         "\n"
         "Sends each URL to Skelmer's download queue, one connection per URL; with \"-\" the URLs\n"
         "are read from standard input, one per line (lines of only blanks are skipped).\n"
         "\n"
         "  --host H             server name or address, IPv4 or IPv6 (default 127.0.0.1)\n"
         "  --port P             server port (default " +
         std::to_string(settings::kDefaultPort) +
         ")\n"
         "  --password-file FILE read the server password from the first line of FILE\n"
         "  --empty-password     send an empty password (a server without one)\n"
         "  --help               show this text\n"
         "  --version            show the version\n"
         "\n"
         "Without either the password comes from the SKELMER_PASSWORD environment variable;\n"
         "when that is unset it is asked for on the terminal, and without a terminal nothing is\n"
         "sent. A source that gives no password (a folder, an unreadable or empty file, an empty\n"
         "first line, an empty SKELMER_PASSWORD, nothing typed) is refused: an empty password\n"
         "goes out only with --empty-password.\n"
         "A message counts as sent when the server answers it with exactly its 16-byte reply and\n"
         "closes the connection within 30 seconds; then \"OK\" and the URL are printed.\n"
         "Exit status: 0 when every message was sent, 1 otherwise, 2 on a usage error or when no\n"
         "password could be had.\n";
}

struct Options {
  std::string host = "127.0.0.1";
  uint16_t port = settings::kDefaultPort;
  tools::PasswordChoice password;
  bool from_stdin = false;
  std::vector<std::string> urls;
};

[[noreturn]] void UsageError(const std::string& text) {
  std::cerr << "skelmer-send: " << text << "\nTry 'skelmer-send --help'.\n";
  std::exit(2);
}

std::optional<uint16_t> ParsePort(const std::string& s) {
  if (s.empty() || s.size() > 5 || s.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  unsigned long v = std::stoul(s);
  if (v > 65535) return std::nullopt;
  return static_cast<uint16_t>(v);
}

Options ParseArgs(int argc, char** argv) {
  Options o;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) UsageError("option " + a + " needs a value");
      return argv[++i];
    };
    if (!options_done && (a == "--help" || a == "-h")) {
      std::cout << Usage();
      std::exit(0);
    } else if (!options_done && a == "--version") {
      std::cout << "skelmer-send " SKELMER_VERSION "\n";
      std::exit(0);
    } else if (!options_done && a == "--host") {
      o.host = value();
    } else if (!options_done && a == "--port") {
      std::string v = value();
      auto port = ParsePort(v);
      if (!port) UsageError("invalid port '" + v + "'");
      o.port = *port;
    } else if (!options_done && a == "--password-file") {
      o.password.file = value();
    } else if (!options_done && a == "--empty-password") {
      o.password.empty = true;
    } else if (!options_done && a == "--") {
      options_done = true;
    } else if (!options_done && a == "-") {
      o.from_stdin = true;
    } else if (!options_done && a.size() > 1 && a[0] == '-') {
      UsageError("unknown option '" + a + "'");
    } else {
      o.urls.push_back(a);
    }
  }
  if (o.from_stdin && !o.urls.empty()) UsageError("give URLs or \"-\", not both");
  if (!o.from_stdin && o.urls.empty()) UsageError("no URL given");
  if (o.password.file && o.password.empty)
    UsageError("give --password-file or --empty-password, not both");
  return o;
}

void StripLineEnd(std::string& line) {
  if (!line.empty() && line.back() == '\n') line.pop_back();
  if (!line.empty() && line.back() == '\r') line.pop_back();
}

// Where the messages go: an address of either family ("::1" or "[::1]"), or the addresses of
// the name, tried in the resolver's order.
struct Server {
  std::vector<net::Address> addresses;
};

std::optional<Server> Resolve(const std::string& host, uint16_t port) {
  const bool bracketed = host.size() > 2 && host.front() == '[' && host.back() == ']';
  std::vector<net::Address> addresses =
      net::Resolve(bracketed ? host.substr(1, host.size() - 2) : host);
  if (addresses.empty()) {
    std::cerr << "skelmer-send: cannot resolve " << tools::Escaped(host) << "\n";
    return std::nullopt;
  }
  for (net::Address& a : addresses) a = a.WithPort(port);
  return Server{std::move(addresses)};
}

// A line of only blanks carries no URL.
bool IsBlank(const std::string& line) {
  return line.find_first_not_of(" \t") == std::string::npos;
}

// What came back on one message's connection.
struct Answer {
  std::string error;    // the message did not go out (connect or send failed)
  std::string bytes;    // what the server sent, up to a little more than the reply
  bool closed = false;  // the server closed its side within the time
};

// Sends the message, half-closes (the server, which never closes first, then sees the end)
// and reads until the server's close, more bytes than the reply, or kTimeout after the send.
Answer Deliver(const Server& server, const std::string& message) {
  Answer answer;
  net::Socket socket;
  try {
    if (socket.ConnectFirst(server.addresses, kTimeout) != net::Socket::ConnectResult::kConnected) {
      answer.error = "cannot connect to the server: " + socket.ConnectFailureText();
      return answer;
    }
    socket.SendAll(message, kTimeout);
  } catch (const net::ESockError& e) {
    answer.error = std::string("sending failed: ") + e.what();
    return answer;
  }
  ::shutdown(socket.Fd(), SHUT_WR);
  const auto deadline = std::chrono::steady_clock::now() + kTimeout;
  char buf[256];
  try {
    while (answer.bytes.size() <= kShownReply) {
      const net::Millis left = net::MillisUntil(deadline);
      if (left.count() <= 0) break;
      const size_t n = socket.Read(buf, sizeof buf, left);
      if (n == 0) {
        answer.closed = true;
        break;
      }
      answer.bytes.append(buf, n);
    }
  } catch (const net::ESockError&) {
    // A reset or the time: what came so far is the answer, without a close.
  }
  return answer;
}

// Sends one URL; true when exactly the server's reply came back, followed by its close.
bool SendOne(const Server& server, const std::string& password, const std::string& url) {
  const std::string shown = tools::Escaped(url);
  if (url.empty()) {
    std::cerr << "skelmer-send: an empty URL is not sent\n";
    return false;
  }
  if (url.size() > kMaxField) {
    std::cerr << "skelmer-send: URL of " << url.size() << " bytes is longer than the " << kMaxField
              << " bytes a message can carry; not sent\n";
    return false;
  }
  const Answer answer = Deliver(server, intake::EncodeMessage(password, url));
  if (!answer.error.empty()) {
    std::cerr << "skelmer-send: " << answer.error << "; not sent: " << shown << "\n";
    return false;
  }
  if (answer.bytes.empty()) {
    std::cerr << "skelmer-send: no reply from the server for " << shown << "\n";
    return false;
  }
  if (answer.bytes != intake::kReply) {
    std::string quoted = tools::Escaped(answer.bytes.substr(0, kShownReply));
    if (answer.bytes.size() > kShownReply) quoted += "...";
    std::cerr << "skelmer-send: not Skelmer's reply for " << shown << ": \"" << quoted << "\"\n";
    return false;
  }
  if (!answer.closed) {
    std::cerr << "skelmer-send: the server did not close the connection within " << kTimeout.count()
              << " s of the message for " << shown << "\n";
    return false;
  }
  std::cout << "OK  " << shown << std::endl;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o = ParseArgs(argc, argv);
  const tools::PasswordResult taken = tools::TakePassword(o.password);
  if (!taken.refusal.empty()) {
    std::cerr << "skelmer-send: " << taken.refusal << "\n";
    return 2;
  }
  const std::string& password = taken.password;
  if (password.size() > kMaxField) {
    std::cerr << "skelmer-send: the password is longer than " << kMaxField << " bytes\n";
    return 2;
  }
  const std::optional<Server> server = Resolve(o.host, o.port);
  if (!server) return 1;
  bool all_ok = true;
  if (o.from_stdin) {
    std::string line;
    while (std::getline(std::cin, line)) {
      StripLineEnd(line);
      if (!IsBlank(line)) all_ok = SendOne(*server, password, line) && all_ok;
    }
  } else {
    for (const auto& url : o.urls) all_ok = SendOne(*server, password, url) && all_ok;
  }
  return all_ok ? 0 : 1;
}
