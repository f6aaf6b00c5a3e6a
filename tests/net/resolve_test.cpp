#include "net/resolve.h"

#include <gtest/gtest.h>

#include "net/event_pump.h"

namespace {

TEST(Resolve, DottedAndNames) {
  int pumps = 0;
  net::SetEventPump([&] { ++pumps; });

  EXPECT_TRUE(net::IsDottedIpv4("127.0.0.1"));
  EXPECT_FALSE(net::IsDottedIpv4("localhost"));
  EXPECT_FALSE(net::IsDottedIpv4("127.0.0"));
  EXPECT_FALSE(net::IsDottedIpv4(""));

  auto dotted = net::ResolveIpv4("10.1.2.3");
  ASSERT_TRUE(dotted);
  EXPECT_EQ(net::ToDotted(*dotted), "10.1.2.3");
  EXPECT_EQ(pumps, 0);  // no lookup thread, no wait

  auto local = net::ResolveIpv4("localhost");
  ASSERT_TRUE(local);
  EXPECT_EQ(net::ToDotted(*local).substr(0, 4), "127.");

  EXPECT_FALSE(net::ResolveIpv4("nonexistent.invalid"));
  EXPECT_FALSE(net::ResolveIpv4(""));
  net::SetEventPump({});
}

}  // namespace
