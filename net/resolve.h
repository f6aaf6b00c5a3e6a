// Name lookup whose wait goes through a Waiter, so the event loop keeps running meanwhile.
#pragma once

#include <netinet/in.h>

#include <optional>
#include <string>
#include <vector>

#include "net/abort_token.h"
#include "net/address.h"
#include "net/waiter.h"

namespace net {

// True when host is a dotted-decimal IPv4 address ("127.0.0.1").
bool IsDottedIpv4(const std::string& host);

// True when host is a numeric address of either family ("127.0.0.1", "::1"; no brackets).
bool IsIpLiteral(const std::string& host);

// The addresses of `host`, IPv6 and IPv4, in the order the resolver gives them (port 0); a
// numeric address is used directly. Empty on every failure; waits, shortages and aborts as
// ResolveIpv4.
std::vector<Address> Resolve(const std::string& host, Waiter& waiter = PollWaiter(),
                             AbortToken* abort = nullptr);

// A dotted IPv4 address is used directly; any other name is looked up on a helper thread while
// the caller sleeps in `waiter` until the answer is in, and the first IPv4 address of the
// answer is used. Every failure (unknown name, no IPv4 address, resolver failure, empty name)
// gives nullopt, except a shortage of this machine (no thread, memory or descriptors for the
// lookup), which throws core::ELocalShortage: the name may be fine. The system's resolver has
// no time limit of its own, and neither has this; an `abort` token's Abort ends the wait at
// once (the lookup finishes unseen on its thread), and then the call throws ESockError 10053.
std::optional<in_addr> ResolveIpv4(const std::string& host, Waiter& waiter = PollWaiter(),
                                   AbortToken* abort = nullptr);

// "a.b.c.d" for an address.
std::string ToDotted(in_addr addr);

}  // namespace net
