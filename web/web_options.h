// The web view's keys of [Main], read once at start: WebPort (0 or missing: off), WebAddress
// (default 127.0.0.1; an IPv4 or IPv6 address, 0.0.0.0 or :: for all) and WebHosts (further
// names the Host header may give, separated by commas or blanks).
#pragma once

#include <sys/socket.h>

#include <string>
#include <vector>

#include "settings/ini_file.h"

namespace web {

inline constexpr char kWebPortKey[] = "WebPort";
inline constexpr char kWebAddressKey[] = "WebAddress";
inline constexpr char kWebHostsKey[] = "WebHosts";

struct WebOptions {
  int port = 0;
  std::string port_text;  // WebPort's text when it is no whole number (port 0 then)
  std::string address = "127.0.0.1";
  std::vector<std::string> hosts;
};

WebOptions ReadWebOptions(const settings::IniFile& ini);

// An address with its port, as the server binds it.
struct BindAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;
  bool loopback = false;
};

// Where the options say to listen, or, in `why`, why the web view stays off (empty while it is
// simply not asked for).
bool ResolveBindAddress(const WebOptions& options, BindAddress& out, std::string& why);

// "127.0.0.1:8080", "[::1]:8080".
std::string AddressText(const std::string& address, int port);

}  // namespace web
