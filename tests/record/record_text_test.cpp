#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <system_error>

#include "record/record_lines.h"
#include "record/record_text.h"
#include "record/refusal_throttle.h"

namespace {

using namespace std::string_literals;

TEST(RecordText, EscapesWhatWouldBreakOrDisguiseALine) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain http://h/a b", "plain http://h/a b"},
      {"a\r\nb\0c"s, "a\\x0D\\x0Ab\\x00c"},
      {"\x1b[2J\x7f", "\\x1B[2J\\x7F"},
      {"back\\slash", "back\\\\slash"},
      {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},  // well-formed text stays
      {"\xC2\x85\xC2\x9B", "\\u{0085}\\u{009B}"},                // C1 controls
      {"a\xE2\x80\xA8"
       "b\xE2\x80\xA9\xE2\x80\xAE",
       "a\\u{2028}b\\u{2029}\\u{202E}"},
      {"\xFF\xC3(\xED\xA0\x80", "\\xFF\\xC3(\\xED\\xA0\\x80"},  // not UTF-8, a surrogate
      {std::string(1200, 'y'), std::string(997, 'y') + "..."},
  };
  for (const auto& c : cases) EXPECT_EQ(record::EscapeOutside(c.text), c.shown) << c.text;
  // Escaping counts towards the cap: 600 line ends become 2400 characters, cut to 1000.
  const std::string escaped = record::EscapeOutside(std::string(600, '\n'));
  EXPECT_EQ(escaped.size(), 1000u);
  EXPECT_EQ(escaped.substr(0, 8), "\\x0A\\x0A");
  EXPECT_EQ(escaped.substr(997), "...");
}

TEST(RecordText, HidesTheSecretsOfHostileUrls) {
  const struct {
    const char* url;
    const char* shown;
  } cases[] = {
      {"http://h/a.iso", "http://h/a.iso"},
      {"ftp://user:pw@h/f", "ftp://user:***@h/f"},
      {"ftp://user@h/f", "ftp://user@h/f"},  // no password
      {"ftp://user:@h/f", "ftp://user:***@h/f"},
      {"ftp://u:p@ss@h/f", "ftp://u:***@h/f"},   // an "@" inside the password
      {"ftp://u:pa/ss@h/f", "ftp://u:***@h/f"},  // the FTP split reads past a "/"
      {"ftp://u:p?x@h/f", "ftp://u:***@h/f"},    // and past a "?"
      {"https://h/f?X-Amz-Signature=abc", "https://h/f?..."},
      {"http://h/f?a=1#b", "http://h/f?..."},
      {"http://h/f#token=abc", "http://h/f#..."},
      {"http://h/f?q=u:p@x", "http://h/f?..."},
      {"user:secret@host/file", "user:***@host/file"},  // no scheme
      {"u@x://h:p@q/f", "u@x:***@q/f"},                 // no scheme before the "@": more is hidden
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(record::RedactUrl(c.url), c.shown) << c.url;
  EXPECT_EQ(record::UrlForRecord("ftp://u:p\r\nw@h/f\r\n"), "ftp://u:***@h/f\\x0D\\x0A");
  EXPECT_EQ(
      record::HideUrlSecrets("Cannot create file f?sig=abc (p4ss)", "http://u:p4ss@h/f?sig=abc"),
      "Cannot create file f?... (***)");
  // A query's values come back alone in a server's reason; short ones are ordinary words.
  EXPECT_EQ(record::HideUrlSecrets("403 token=TOKSECRET expired, id 42 or asc",
                                   "http://h/f?id=42&token=TOKSECRET&sort=asc;k=LONGER#frag=1"),
            "403 token=*** expired, id 42 or asc");
  EXPECT_EQ(record::HideUrlSecrets("LONGER and frag", "http://h/f?k=LONGER#fragment"),
            "*** and frag");
}

TEST(RecordText, SecondsAndLines) {
  EXPECT_EQ(record::SecondsText(0.04), "0.0 s");
  EXPECT_EQ(record::SecondsText(2.14), "2.1 s");
  EXPECT_EQ(record::SecondsText(99.9), "99.9 s");
  EXPECT_EQ(record::SecondsText(120.4), "120 s");
  EXPECT_EQ(record::DoneLine("http://h/a.iso?k=v", 4u << 20, 2.1),
            "done http://h/a.iso?... 4.0 MiB in 2.1 s");
  EXPECT_EQ(record::ErrorLine("http://h/x", "Bad\nthing", "404 Not Found\x1b"),
            "error http://h/x Bad\\x0Athing (server: 404 Not Found\\x1B)");
  EXPECT_EQ(record::WithoutHttpVersion("HTTP/1.0 404 Not Found"), "404 Not Found");
  EXPECT_EQ(record::QueuedLine("", 2), "queued 2 URLs from an unknown address");
  EXPECT_EQ(record::RefusedLine("10.0.0.1", 5),
            "refused a message from 10.0.0.1: not the server password; 5 more since the last "
            "such line");
  EXPECT_EQ(record::ListenerLine({intake::ListenerState::Kind::kRetrying, "0.0.0.0", 80,
                                  std::error_code(EACCES, std::generic_category()).message()}),
            "cannot listen on 0.0.0.0:80 (Permission denied); trying again every 2 seconds");
  EXPECT_EQ(record::FolderLine("/x\ny", "File not found"),
            "listener stopped: cannot enter the download folder /x\\x0Ay: File not found");
}

TEST(RefusalThrottle, OneLineAMinutePerAddress) {
  using Clock = record::RefusalThrottle::Clock;
  using std::chrono::seconds;
  record::RefusalThrottle throttle;
  const Clock::time_point t0 = Clock::now();
  // held back, untracked; -1: no line
  auto refused = [&](const std::string& address, Clock::time_point at) {
    const auto due = throttle.Refused(address, at);
    return due ? std::pair<int64_t, int64_t>(due->held_back, due->untracked)
               : std::pair<int64_t, int64_t>(-1, -1);
  };
  using Line = std::pair<int64_t, int64_t>;
  EXPECT_EQ(refused("a", t0), Line(0, 0));
  EXPECT_EQ(refused("b", t0), Line(0, 0));
  EXPECT_EQ(refused("a", t0 + seconds(1)), Line(-1, -1));
  EXPECT_EQ(refused("a", t0 + seconds(59)), Line(-1, -1));
  EXPECT_EQ(refused("a", t0 + seconds(60)), Line(2, 0));
  EXPECT_EQ(refused("a", t0 + seconds(61)), Line(-1, -1));
  // Remembered addresses are bounded; a new address past the bound still gets its line, and the
  // line counts the address forgotten for it ("b", written longest ago).
  for (size_t i = 0; i < record::RefusalThrottle::kRemembered - 2; ++i)
    refused("x" + std::to_string(i), t0 + seconds(10));
  EXPECT_EQ(refused("new", t0 + seconds(30)), Line(0, 1));
  EXPECT_EQ(refused("new", t0 + seconds(31)), Line(-1, -1));
  EXPECT_EQ(refused("b", t0 + seconds(32)), Line(0, 1));  // forgotten: a line again, at once
  // Once their minute is over, old addresses go first and nobody is untracked.
  EXPECT_EQ(refused("later", t0 + seconds(75)), Line(0, 0));
}

}  // namespace
