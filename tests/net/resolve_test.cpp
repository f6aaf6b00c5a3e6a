#include "net/resolve.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include "tests/fixtures/hook_waiter.h"

namespace {

TEST(Resolve, DottedAndNames) {
  int pumps = 0;
  fixtures::HookWaiter waiter([&] { ++pumps; });

  EXPECT_TRUE(net::IsDottedIpv4("127.0.0.1"));
  EXPECT_FALSE(net::IsDottedIpv4("localhost"));
  EXPECT_FALSE(net::IsDottedIpv4("127.0.0"));
  EXPECT_FALSE(net::IsDottedIpv4(""));

  auto dotted = net::ResolveIpv4("10.1.2.3", waiter);
  ASSERT_TRUE(dotted);
  EXPECT_EQ(net::ToDotted(*dotted), "10.1.2.3");
  EXPECT_EQ(waiter.Waits(), 0);  // no lookup thread, no wait

  auto local = net::ResolveIpv4("localhost", waiter);
  ASSERT_TRUE(local);
  EXPECT_EQ(net::ToDotted(*local).substr(0, 4), "127.");

  EXPECT_FALSE(net::ResolveIpv4("nonexistent.invalid", waiter));
  EXPECT_FALSE(net::ResolveIpv4("", waiter));
  EXPECT_FALSE(net::ResolveIpv4(std::string("a\0b", 3), waiter));
}

// The lookup's wait sleeps on a descriptor the lookup thread signals, so an event-loop waiter
// sleeps until the answer instead of waking in slices.
class RecordingWaiter : public net::Waiter {
 public:
  short Wait(int fd, short events, net::Millis limit) override {
    struct stat st {};
    if (fstat(fd, &st) == 0 && !S_ISSOCK(st.st_mode)) ++descriptor_waits;
    EXPECT_EQ(events, POLLIN);
    EXPECT_GE(limit, net::Millis(1000));
    return net::PollWaiter().Wait(fd, events, limit);
  }
  void Cancel(int) override {}
  int descriptor_waits = 0;
};

TEST(Resolve, LookupSleepsInTheWaiterUntilTheAnswer) {
  RecordingWaiter waiter;
  for (int i = 0; i < 20 && waiter.descriptor_waits == 0; ++i)
    ASSERT_TRUE(net::ResolveIpv4("localhost", waiter));
  EXPECT_GT(waiter.descriptor_waits, 0) << "every lookup finished before its first wait";
}

}  // namespace
