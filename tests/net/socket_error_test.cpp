#include "net/socket_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

TEST(SocketErrorText, TableAndUnknownNumbers) {
  const struct {
    int code;
    const char* text;
  } cases[] = {
      {10054, "10054:Connection reset by peer"},
      {10004, "10004:Interrupted system call"},
      {10047, "10047:Address family not supported by protocol family"},
      {10059, "10059:Too many references, can't splice"},
      {10065, "10065:No route to Host"},
      {11003, "11003:Non-Recoverable error: FORMERR, REFUSED, NOTIMP"},
      {11004, "11004:Valid name, no data record of requested type"},
      {10001, "Unknown Error No. 10001"},
      {10072, "Unknown Error No. 10072"},
      {0, "Unknown Error No. 0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(net::SocketErrorText(c.code), c.text) << c.code;
    EXPECT_EQ(net::ESockError(c.code).what(), std::string(c.text)) << c.code;
  }
  EXPECT_EQ(net::SocketErrorMessage(10061), "Connection refused");
  EXPECT_EQ(net::SocketErrorMessage(12345), "Unknown Error No. 12345");
  EXPECT_EQ(net::ESockTimeout().what(), std::string("10060:Connection timed out"));
  EXPECT_EQ(net::ESockTimeout().Code(), 10060);
}

TEST(SocketErrorText, ErrnoNumbers) {
  const struct {
    int err;
    int code;
  } cases[] = {
      {ECONNRESET, 10054},   {EPIPE, 10054},       {ECONNREFUSED, 10061}, {ETIMEDOUT, 10060},
      {EHOSTUNREACH, 10065}, {ENETUNREACH, 10051}, {EADDRINUSE, 10048},   {ECONNABORTED, 10053},
      {EACCES, 10013},       {EAGAIN, 10035},      {ENOTCONN, 10057},     {EREMOTE, 10071},
      {ENOENT, ENOENT},  // not a socket error: the text becomes "Unknown Error No. 2"
  };
  for (const auto& c : cases) EXPECT_EQ(net::WinsockCodeFromErrno(c.err), c.code) << c.err;
  EXPECT_EQ(net::SocketErrorText(net::WinsockCodeFromErrno(ENOENT)), "Unknown Error No. 2");
}

}  // namespace
