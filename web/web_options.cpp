#include "web/web_options.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <optional>

#include "settings/main_settings.h"

namespace web {

WebOptions ReadWebOptions(const settings::IniFile& ini) {
  WebOptions options;
  const std::string port = ini.ReadString(settings::kMainSection, kWebPortKey, "");
  const std::optional<int32_t> number = settings::ParseIniInteger(port);
  options.port = number.value_or(0);
  if (!port.empty() && !number) options.port_text = port;
  const std::string address = ini.ReadString(settings::kMainSection, kWebAddressKey, "");
  if (!address.empty()) options.address = address;
  std::string name;
  for (char c : ini.ReadString(settings::kMainSection, kWebHostsKey, "") + ",") {
    if (c == ',' || c == ' ' || c == '\t') {
      if (!name.empty()) options.hosts.push_back(name);
      name.clear();
    } else {
      name += c;
    }
  }
  return options;
}

bool ResolveBindAddress(const WebOptions& options, BindAddress& out, std::string& why) {
  why.clear();
  if (!options.port_text.empty()) why = "WebPort " + options.port_text + " is not a port";
  if (options.port == 0) return false;
  if (options.port < 0 || options.port > 65535) {
    why = "WebPort " + std::to_string(options.port) + " is not a port";
    return false;
  }
  out = BindAddress{};
  const auto port = htons(static_cast<uint16_t>(options.port));
  in_addr v4{};
  in6_addr v6{};
  if (inet_pton(AF_INET, options.address.c_str(), &v4) == 1) {
    auto* a = reinterpret_cast<sockaddr_in*>(&out.storage);
    a->sin_family = AF_INET;
    a->sin_port = port;
    a->sin_addr = v4;
    out.length = sizeof(sockaddr_in);
    out.loopback = (ntohl(v4.s_addr) >> 24) == 127;
    return true;
  }
  if (inet_pton(AF_INET6, options.address.c_str(), &v6) == 1) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&out.storage);
    a->sin6_family = AF_INET6;
    a->sin6_port = port;
    a->sin6_addr = v6;
    out.length = sizeof(sockaddr_in6);
    out.loopback = IN6_IS_ADDR_LOOPBACK(&v6);
    return true;
  }
  why = "WebAddress " + options.address + " is not an IP address";
  return false;
}

std::string AddressText(const std::string& address, int port) {
  const bool v6 = address.find(':') != std::string::npos;
  return (v6 ? "[" + address + "]" : address) + ":" + std::to_string(port);
}

}  // namespace web
