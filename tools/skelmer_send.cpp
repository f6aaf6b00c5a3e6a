// skelmer-send: hands URLs to a running Skelmer, one message per URL, each on its own
// connection. The sender name of each message is the server password.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "intake/wire.h"
#include "net/exchange.h"
#include "net/resolve.h"
#include "settings/main_settings.h"

namespace {

constexpr size_t kMaxField = intake::kMaxFieldSize;
constexpr auto kTimeout = std::chrono::seconds(30);

std::string Usage() {
  return "Usage: skelmer-send [--host H] [--port P] [--password-file FILE | --empty-password]\n"
         "                    URL... | -\n"
         "\n"
         "Sends each URL to Skelmer's download queue, one connection per URL; with \"-\" the URLs\n"
         "are read from standard input, one per line (lines of only blanks are skipped).\n"
         "\n"
         "  --host H             server address (default 127.0.0.1)\n"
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
         "sent. For each message the server's reply and the URL are printed.\n"
         "Exit status: 0 when every message got the server's reply, 1 otherwise, 2 on a usage\n"
         "error or when no password could be had.\n";
}

struct Options {
  std::string host = "127.0.0.1";
  uint16_t port = settings::kDefaultPort;
  std::optional<std::string> password_file;
  bool empty_password = false;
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
      o.password_file = value();
    } else if (!options_done && a == "--empty-password") {
      o.empty_password = true;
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
  if (o.password_file && o.empty_password)
    UsageError("give --password-file or --empty-password, not both");
  return o;
}

void StripLineEnd(std::string& line) {
  if (!line.empty() && line.back() == '\n') line.pop_back();
  if (!line.empty() && line.back() == '\r') line.pop_back();
}

// Asks on the controlling terminal with echo off, so that URLs may still come from standard
// input; nullopt when there is no terminal.
std::optional<std::string> AskPassword() {
  const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return std::nullopt;
  const char prompt[] = "Password: ";
  (void)!write(tty, prompt, sizeof prompt - 1);
  termios saved{};
  const bool restore = tcgetattr(tty, &saved) == 0;
  if (restore) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    tcsetattr(tty, TCSAFLUSH, &quiet);
  }
  std::string line;
  char c;
  while (read(tty, &c, 1) == 1 && c != '\n') line += c;
  if (restore) tcsetattr(tty, TCSAFLUSH, &saved);
  close(tty);
  StripLineEnd(line);
  return line;
}

std::string Password(const Options& o) {
  if (o.password_file) {
    std::ifstream in(*o.password_file, std::ios::binary);
    if (!in) {
      std::cerr << "skelmer-send: cannot read the password file " << *o.password_file << ": "
                << std::strerror(errno) << "\n";
      std::exit(2);
    }
    std::string line;
    std::getline(in, line);
    StripLineEnd(line);
    return line;
  }
  if (o.empty_password) return "";
  if (const char* env = std::getenv("SKELMER_PASSWORD")) return env;
  if (auto typed = AskPassword()) return *typed;
  // An empty name would be acknowledged like any other and queue nothing, silently.
  std::cerr << "skelmer-send: no password: there is no terminal to ask on; give --password-file,"
               " SKELMER_PASSWORD or --empty-password\n";
  std::exit(2);
}

// Where the messages go: a dotted address, or the first IPv4 address of the name.
struct Server {
  in_addr addr;
  uint16_t port;
};

std::optional<Server> Resolve(const std::string& host, uint16_t port) {
  const std::optional<in_addr> addr = net::ResolveIpv4(host);
  if (!addr) {
    std::cerr << "skelmer-send: cannot resolve " << host << "\n";
    return std::nullopt;
  }
  return Server{*addr, port};
}

// The bytes as C-style text, so that whatever another service answered shows on one line.
std::string Escaped(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

// A line of only blanks carries no URL.
bool IsBlank(const std::string& line) {
  return line.find_first_not_of(" \t") == std::string::npos;
}

// Sends one URL; true when the server's reply came back.
bool SendOne(const Server& server, const std::string& password, const std::string& url) {
  if (url.size() > kMaxField) {
    std::cerr << "skelmer-send: URL of " << url.size() << " bytes is longer than the " << kMaxField
              << " bytes a message can carry; not sent\n";
    return false;
  }
  net::ExchangeResult result =
      net::Exchange(server.addr, server.port, intake::EncodeMessage(password, url),
                    intake::kReply.size(), kTimeout);
  if (!result.error.empty()) std::cerr << "skelmer-send: " << result.error << "\n";
  const std::string& reply = result.reply;
  if (reply.empty()) {
    std::cerr << "skelmer-send: no reply from the server for " << url << "\n";
    return false;
  }
  if (reply != intake::kReply) {
    std::cerr << "skelmer-send: not Skelmer's reply for " << url << ": \"" << Escaped(reply)
              << "\"\n";
    return false;
  }
  std::cout << "OK  " << url << std::endl;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o = ParseArgs(argc, argv);
  std::string password = Password(o);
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
