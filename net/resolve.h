// IPv4 name lookup that keeps the event pump running.
#pragma once

#include <netinet/in.h>

#include <optional>
#include <string>

namespace net {

// True when host is a dotted-decimal IPv4 address ("127.0.0.1").
bool IsDottedIpv4(const std::string& host);

// A dotted IPv4 address is used directly; any other name is looked up (on a helper thread,
// while the caller pumps events every 2 ms) and the first IPv4 address of the answer is used.
// Every failure (unknown name, no IPv4 address, resolver failure, empty name) gives nullopt,
// except a shortage of this machine (no thread, memory or descriptors for the lookup), which
// throws core::ELocalShortage: the name may be fine.
std::optional<in_addr> ResolveIpv4(const std::string& host);

// "a.b.c.d" for an address.
std::string ToDotted(in_addr addr);

}  // namespace net
