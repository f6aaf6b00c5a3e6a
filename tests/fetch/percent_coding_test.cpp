#include "fetch/percent_coding.h"

#include <gtest/gtest.h>

namespace {

TEST(PercentCoding, RequestTargetCarriesPrintableAsciiOnly) {
  const struct {
    std::string in, want;
  } cases[] = {
      {"/a b.bin", "/a%20b.bin"},
      {"/caf\xC3\xA9.txt", "/caf%C3%A9.txt"},
      {"/x%20y%c3%a9", "/x%20y%c3%a9"},  // what is encoded already stays
      {"/100%", "/100%25"},
      {"/%zz%4", "/%25zz%254"},
      {"/get?q=a b&t=\t\x7F", "/get?q=a%20b&t=%09%7F"},
      {"/~!$&'()*+,;=:@?#[]", "/~!$&'()*+,;=:@?#[]"},
  };
  for (const auto& c : cases) EXPECT_EQ(fetch::PercentEncodeRequestTarget(c.in), c.want) << c.in;
}

TEST(PercentCoding, Decode) {
  const struct {
    std::string in, want;
  } cases[] = {
      {"a%20b", "a b"},
      {"caf%C3%a9", "caf\xC3\xA9"},
      {"%2Fetc/f", "/etc/f"},
      {"100%", "100%"},
      {"%4g%", "%4g%"},
      {"%0D%0A", "\r\n"},
      {"%00", std::string(1, '\0')},
      {"%2520", "%20"},  // once only
  };
  for (const auto& c : cases) EXPECT_EQ(fetch::PercentDecode(c.in), c.want) << c.in;
}

}  // namespace
