// The web view's gates on their own: the Host header, Basic authentication, the lockout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "web/basic_auth.h"
#include "web/host_check.h"
#include "web/login_lockout.h"

namespace {

TEST(HostCheck, NamesOnlyTheServer) {
  const std::vector<std::string> names = {"127.0.0.1", "localhost", "Box.example", "::1"};
  struct Case {
    const char* header;
    bool allowed;
  } cases[] = {
      {"127.0.0.1", true},      {"127.0.0.1:8080", true},
      {"LOCALHOST:1", true},    {"box.example.", true},
      {"[::1]:8080", true},     {"[::1]", true},
      {"evil.example", false},  {"127.0.0.1.evil", false},
      {"localhost:80x", false}, {"", false},
      {"localhost:", false},    {"[::1]x", false},
      {"::1", false},           {"user@localhost", false},
      {"localhost\nx", false},  {"localhost:123456", false},
  };
  for (const Case& c : cases) EXPECT_EQ(web::HostAllowed(c.header, names), c.allowed) << c.header;
}

TEST(BasicAuth, ReadsThePasswordOfAnyUser) {
  struct Case {
    const char* header;
    std::optional<std::string> password;
  } cases[] = {
      {"Basic dXNlcjpwdw==", "pw"},           // user:pw
      {"basic  OnB3OmNvbG9u ", "pw:colon"},   // :pw:colon
      {"Basic dXNlcg==", std::nullopt},       // no colon
      {"Basic dXNlcjpwdw", std::nullopt},     // padding missing
      {"Bearer dXNlcjpwdw==", std::nullopt},  // another scheme
      {"Basic", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(web::BasicPassword(c.header), c.password) << c.header;
  EXPECT_TRUE(web::PasswordMatches("pw", "pw"));
  EXPECT_FALSE(web::PasswordMatches("pw ", "pw"));
  EXPECT_FALSE(web::PasswordMatches("p", "pw"));
  EXPECT_FALSE(web::PasswordMatches("", ""));  // no password lets no one in
}

TEST(LoginLockout, FiveFailuresInAMinuteLockForAMinute) {
  using namespace std::chrono_literals;
  web::LoginLockout lockout;
  const auto t0 = web::LoginLockout::Clock::now();
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(lockout.Failed("192.0.2.1", t0 + i * 10s));
  EXPECT_FALSE(lockout.Locked("192.0.2.1", t0 + 4s));
  // The first failure is more than a minute old by now: four within the minute.
  EXPECT_FALSE(lockout.Failed("192.0.2.1", t0 + 61s));
  EXPECT_TRUE(lockout.Failed("192.0.2.1", t0 + 62s));
  EXPECT_TRUE(lockout.Locked("192.0.2.1", t0 + 62s));
  EXPECT_FALSE(lockout.Locked("192.0.2.2", t0 + 62s));
  EXPECT_TRUE(lockout.Locked("192.0.2.1", t0 + 121s));
  EXPECT_FALSE(lockout.Locked("192.0.2.1", t0 + 122s));
}

}  // namespace
