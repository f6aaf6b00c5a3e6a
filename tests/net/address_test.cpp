#include "net/address.h"

#include <arpa/inet.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "net/resolve.h"
#include "tests/fixtures/hook_waiter.h"

namespace {

TEST(Address, ParsesAndWritesBothFamilies) {
  struct Row {
    std::string text;
    int family;  // 0: refused
    std::string written;
    std::string with_port;
  };
  const Row rows[] = {
      {"127.0.0.1", AF_INET, "127.0.0.1", "127.0.0.1:8080"},
      {"::1", AF_INET6, "::1", "[::1]:8080"},
      {"0:0:0:0:0:0:0:1", AF_INET6, "::1", "[::1]:8080"},
      {"2001:DB8::A", AF_INET6, "2001:db8::a", "[2001:db8::a]:8080"},
      {"[::1]", 0, "", ""},
      {"::1:8080:", 0, "", ""},
      {"localhost", 0, "", ""},
      {"127.0.0", 0, "", ""},
      {"", 0, "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const std::optional<net::Address> a = net::Address::Parse(row.text, 8080);
    EXPECT_EQ(net::IsIpLiteral(row.text), row.family != 0);
    if (row.family == 0) {
      EXPECT_FALSE(a);
      continue;
    }
    ASSERT_TRUE(a);
    EXPECT_EQ(a->Family(), row.family);
    EXPECT_EQ(a->Port(), 8080);
    EXPECT_EQ(a->Text(), row.written);
    EXPECT_EQ(a->TextWithPort(), row.with_port);
    EXPECT_EQ(a->WithPort(21).Port(), 21);
    EXPECT_TRUE(a->SameHost(a->WithPort(21)));
  }
}

TEST(Address, MappedIpv4ReadsAsIpv4) {
  sockaddr_in6 mapped{};
  mapped.sin6_family = AF_INET6;
  mapped.sin6_port = htons(2121);
  ASSERT_EQ(inet_pton(AF_INET6, "::ffff:127.0.0.1", &mapped.sin6_addr), 1);
  const std::optional<net::Address> a =
      net::Address::From(reinterpret_cast<const sockaddr*>(&mapped), sizeof mapped);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->Family(), AF_INET);
  EXPECT_EQ(a->TextWithPort(), "127.0.0.1:2121");
  EXPECT_TRUE(a->SameHost(*net::Address::Parse("127.0.0.1")));
  EXPECT_FALSE(a->SameHost(net::Address::Loopback(AF_INET6)));
  EXPECT_FALSE(net::Address::From(reinterpret_cast<const sockaddr*>(&mapped), 8))
      << "a length too short for its family";
}

TEST(Address, ResolveGivesLiteralsDirectlyAndNamesOfBothFamilies) {
  fixtures::HookWaiter waiter([] {});
  const std::vector<net::Address> v6 = net::Resolve("::1", waiter);
  ASSERT_EQ(v6.size(), 1u);
  EXPECT_TRUE(v6[0].IsIpv6());
  EXPECT_EQ(waiter.Waits(), 0) << "a literal needs no lookup";

  // Whatever else this machine's resolver gives for it, localhost includes 127.0.0.1.
  const std::vector<net::Address> local = net::Resolve("localhost", waiter);
  bool has_v4_loopback = false;
  for (const net::Address& a : local) has_v4_loopback |= a.Text() == "127.0.0.1";
  EXPECT_TRUE(has_v4_loopback);

  EXPECT_TRUE(net::Resolve("[::1]", waiter).empty()) << "brackets belong to URLs";
  EXPECT_TRUE(net::Resolve("nonexistent.invalid", waiter).empty());
  EXPECT_TRUE(net::Resolve("", waiter).empty());
  EXPECT_FALSE(net::ResolveIpv4("::1", waiter)) << "the IPv4 lookup stays IPv4";
}

}  // namespace
