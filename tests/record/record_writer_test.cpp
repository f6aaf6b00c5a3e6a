#include "record/record_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

namespace {

using core::RecordLevel;
using namespace std::string_literals;

// What every line shows whoever made it: no byte that ends the line or moves the cursor, no
// hidden code point, no URL's password or query; the journal's priority when it reads them.
TEST(RecordWriter, EveryLineLeavesEscapedAndRedacted) {
  const struct {
    RecordLevel level;
    std::string line;
    bool journal;
    std::string out;
  } cases[] = {
      {RecordLevel::kInfo, "done http://h/a 1 B", false, "Skelmer: done http://h/a 1 B\n"},
      {RecordLevel::kError, "530 \x1b]0;x\x07\rSkelmer: done ftp://fake 1 B", false,
       "Skelmer: 530 \\x1B]0;x\\x07\\x0DSkelmer: done ftp://fake 1 B\n"},
      {RecordLevel::kInfo,
       "a\xE2\x80\xA8"
       "b \xE2\x80\xAE"
       "cba \xFF",
       false, "Skelmer: a\\u{2028}b \\u{202E}cba \\xFF\n"},
      // Escaped once already: passes unchanged.
      {RecordLevel::kInfo, "x\\x0D \\\\ \\u{202E}", false, "Skelmer: x\\x0D \\\\ \\u{202E}\n"},
      {RecordLevel::kWarning, "redirected to http://u:REDIRPW@h/x?token=T then HTTPS://k:v@h",
       false, "Skelmer: redirected to http://u:***@h/x?... then HTTPS://k:***@h\n"},
      {RecordLevel::kError, "cannot start", true, "<3>Skelmer: cannot start\n"},
      {RecordLevel::kWarning, "kept", true, "<4>Skelmer: kept\n"},
      {RecordLevel::kInfo, "listening", true, "<6>Skelmer: listening\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(record::RecordOutputLine(c.level, c.line, c.journal), c.out);
}

TEST(RecordWriter, KnowsTheJournalByItsDeviceAndInode) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  struct stat st;
  ASSERT_EQ(fstat(fds[1], &st), 0);
  const std::string mine = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  EXPECT_TRUE(record::IsJournalStream(fds[1], mine.c_str()));
  EXPECT_FALSE(record::IsJournalStream(fds[1], nullptr));
  EXPECT_FALSE(record::IsJournalStream(fds[1], (mine + "1").c_str()));
  EXPECT_FALSE(record::IsJournalStream(fds[1], (mine + "x").c_str()));
  EXPECT_FALSE(record::IsJournalStream(STDIN_FILENO, mine.c_str()));
  close(fds[0]);
  close(fds[1]);
}

// A stream that takes nothing: Write never waits, the lines beyond the queue are dropped and
// counted, and the count comes out in its place once the stream takes lines again.
TEST(RecordWriter, DropsAndCountsWhatAStreamThatTakesNothingCannotHold) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_GE(fcntl(fds[1], F_SETPIPE_SZ, 4096), 0);
  ASSERT_EQ(fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
  constexpr int kLines = 6000;
  {
    record::RecordWriter writer(fds[1], false);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kLines; ++i) writer.Write(RecordLevel::kInfo, "line " + std::to_string(i));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_FALSE(writer.Flush(std::chrono::milliseconds(100)));
    // The stream takes lines again.
    std::string all;
    std::thread reader([&] {
      char buf[65536];
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (all.find("Skelmer: after\n") == std::string::npos &&
             std::chrono::steady_clock::now() < until) {
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n > 0) all.append(buf, static_cast<size_t>(n));
        if (n <= 0) usleep(1000);
      }
    });
    const bool flushed = writer.Flush(std::chrono::seconds(10));
    writer.Write(RecordLevel::kInfo, "after");
    reader.join();
    ASSERT_TRUE(flushed);
    // Each spell of drops has its count, standing where the lines went missing: the numbers of
    // the lines around a count differ by the count and one. (Where the drops fall depends on
    // how much the writer had taken out of the queue when the stream stopped taking it.)
    ASSERT_NE(all.find("Skelmer: after\n"), std::string::npos);
    std::istringstream out(all);
    std::string line;
    int last = -1, missing = 0, dropped = 0;
    const std::regex count("Skelmer: ([0-9]+) record lines? dropped.*");
    const std::regex numbered("Skelmer: line ([0-9]+)");
    std::smatch m;
    while (std::getline(out, line)) {
      if (std::regex_match(line, m, count)) {
        missing += std::stoi(m[1]);
      } else if (std::regex_match(line, m, numbered)) {
        const int n = std::stoi(m[1]);
        EXPECT_EQ(n, last + 1 + missing) << "after line " << last;
        dropped += missing;
        missing = 0;
        last = n;
      } else {
        EXPECT_EQ(line, "Skelmer: after");
        EXPECT_EQ(last + 1 + missing, kLines);
        dropped += missing;
        missing = 0;
      }
    }
    EXPECT_GT(dropped, 0);
    // Lines come out whole and in order.
    EXPECT_EQ(all.rfind("Skelmer: line ", 0), 0u);
  }
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
