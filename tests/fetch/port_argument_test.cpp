#include "fetch/port_argument.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

namespace {

TEST(PortArgument, AddressBytesThenPortHighAndLow) {
  const struct {
    const char* address;
    uint16_t port;
    const char* want;
  } cases[] = {
      {"192.168.1.5", 5001, "192,168,1,5,19,137"},
      {"127.0.0.1", 1, "127,0,0,1,0,1"},
      {"10.0.0.1", 256, "10,0,0,1,1,0"},
      {"1.2.3.4", 255, "1,2,3,4,0,255"},
      {"0.0.0.0", 0, "0,0,0,0,0,0"},
      {"255.255.255.255", 65535, "255,255,255,255,255,255"},
  };
  for (const auto& c : cases) {
    in_addr addr{};
    ASSERT_EQ(inet_pton(AF_INET, c.address, &addr), 1) << c.address;
    EXPECT_EQ(fetch::PortArgument(addr, c.port), c.want) << c.address << ":" << c.port;
  }
}

}  // namespace
