#include "intake/wire.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

namespace intake {
namespace {

using namespace std::string_literals;

TEST(LengthFieldTest, ValidFields) {
  const struct {
    std::string field;
    int value;
  } cases[] = {
      {"0012", 12}, {"  12", 12},   {"+012", 12},   {"$00C", 12},    {"0x0C", 12},  {"0X0c", 12},
      {"x00c", 12}, {"X00C", 12},   {"$fff", 4095}, {"12\0\0"s, 12}, {"1\0ab"s, 1}, {"0000", 0},
      {"-005", -5}, {"9999", 9999}, {"   7", 7},    {"  -3", -3},    {"+000", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseLengthField(c.field), std::optional<int>(c.value)) << c.field;
  }
}

TEST(LengthFieldTest, InvalidFields) {
  const std::string cases[] = {
      "12  ", "abcd", "    ", "\0\0\0\0"s, " \0 1"s, "\t012", "0x  ", "$   ", "+   ",  "-   ",
      "0x",   "1 2 ", "12ab", "$0g0",      "+$0C",   "-0x1",  "0b10", "+-12", "\n012", "0012x",
  };
  for (const auto& field : cases) {
    EXPECT_EQ(ParseLengthField(field), std::nullopt) << field;
  }
}

TEST(LengthFieldTest, WrittenFieldsReadBack) {
  const struct {
    size_t n;
    std::string field;
  } cases[] = {{0, "0000"}, {7, "0007"}, {12, "0012"}, {123, "0123"}, {9999, "9999"}};
  for (const auto& c : cases) {
    EXPECT_EQ(LengthField(c.n), c.field);
    EXPECT_EQ(ParseLengthField(LengthField(c.n)), std::optional<int>(static_cast<int>(c.n)));
  }
}

TEST(MessageParserTest, EncodedMessagesParseBackAndTheReplyIsFixed) {
  const struct {
    std::string from, msg;
  } cases[] = {
      {"password", "http://x/"}, {"", ""}, {"a\0b"s, "\xff\r\n"s}, {"s", std::string(9999, 'u')}};
  for (const auto& c : cases) {
    const std::string wire = EncodeMessage(c.from, c.msg);
    EXPECT_EQ(wire.size(), 8 + c.from.size() + c.msg.size());
    MessageParser p;
    EXPECT_EQ(p.Feed(wire + "0001z"), wire.size()) << "nothing past the message is taken";
    ASSERT_EQ(p.state(), MessageParser::State::kComplete);
    EXPECT_EQ(p.From(), c.from);
    EXPECT_EQ(p.Msg(), c.msg);
  }
  EXPECT_EQ(kReply, "OK" + std::string(14, ' '));
}

// Feeds the bytes in pieces of `step` bytes; returns the parser and how many bytes it took.
std::pair<MessageParser, size_t> FeedInPieces(const std::string& bytes, size_t step) {
  MessageParser p;
  size_t taken = 0;
  for (size_t i = 0; i < bytes.size(); i += step) taken += p.Feed(bytes.substr(i, step));
  return {std::move(p), taken};
}

TEST(MessageParserTest, SameMessageHoweverSplit) {
  const std::string wire =
      "0003abc0012http://x/y/z"
      "0002zz";
  for (size_t step : {1u, 2u, 3u, 4u, 5u, 7u, 100u}) {
    auto [p, taken] = FeedInPieces(wire, step);
    ASSERT_EQ(p.state(), MessageParser::State::kComplete) << step;
    EXPECT_EQ(p.From(), "abc");
    EXPECT_EQ(p.Msg(), "http://x/y/z");
    EXPECT_EQ(taken, wire.size() - 6) << "bytes after the message stay unread";
    EXPECT_EQ(p.Wanted(), 0u);
  }
}

TEST(MessageParserTest, EndOfInput) {
  using S = MessageParser::State;
  const struct {
    std::string wire;
    S state;
    std::string from, msg;
  } cases[] = {
      {"", S::kInvalid, "", ""},
      {"00", S::kInvalid, "", ""},
      {"0005", S::kInvalid, "", ""},           // empty sender, then no text length field
      {"0005ab", S::kTruncated, "", ""},       // cut inside the sender name
      {"0002ab0005", S::kComplete, "ab", ""},  // nothing of the text came: it is empty
      {"0002ab0005xy", S::kTruncated, "", ""},
      {"0002ab00", S::kInvalid, "", ""},
      {"-0050000", S::kComplete, "", ""},
      {"abcd0000", S::kInvalid, "", ""},
  };
  for (const auto& c : cases) {
    MessageParser p;
    p.Feed(c.wire);
    p.EndOfInput();
    EXPECT_EQ(p.state(), c.state) << c.wire;
    if (c.state == S::kComplete) {
      EXPECT_EQ(p.From(), c.from) << c.wire;
      EXPECT_EQ(p.Msg(), c.msg) << c.wire;
    }
  }
}

// Random inputs, mostly near the format: feeding them whole or in random pieces, with or
// without the end of input, must give the same result.
TEST(MessageParserTest, PiecesDoNotChangeTheOutcome) {
  std::mt19937 rng(4711);
  const std::string fields[] = {"0003", "0000", "-001", "$002", "0x01", "12\0\0"s,
                                "ab  ", "    ", "00",   "9999", "0010", "\0\0\0\0"s};
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  for (int round = 0; round < 3000; ++round) {
    std::string wire;
    for (size_t i = 0, n = pick(6); i < n; ++i) {
      wire += fields[pick(std::size(fields))];
      for (size_t j = 0, m = pick(8); j < m; ++j) wire += static_cast<char>(rng());
    }
    bool end = pick(2) == 0;
    MessageParser whole;
    size_t taken = whole.Feed(wire);
    if (end) whole.EndOfInput();
    MessageParser split;
    size_t split_taken = 0;
    for (size_t i = 0; i < wire.size();) {
      size_t n = 1 + pick(5);
      split_taken += split.Feed(std::string_view(wire).substr(i, n));
      i += n;
    }
    if (end) split.EndOfInput();
    ASSERT_EQ(split.state(), whole.state()) << round;
    ASSERT_EQ(split_taken, taken) << round;
    ASSERT_LE(taken, wire.size());
    if (whole.state() == MessageParser::State::kComplete) {
      ASSERT_EQ(split.From(), whole.From());
      ASSERT_EQ(split.Msg(), whole.Msg());
    }
  }
}

TEST(MessageParserTest, WantedNeverReachesPastTheMessage) {
  MessageParser p;
  EXPECT_EQ(p.Wanted(), 4u);
  p.Feed("00");
  EXPECT_EQ(p.Wanted(), 2u);
  p.Feed("10");
  EXPECT_EQ(p.Wanted(), 10u);
  p.Feed("0123456789");
  EXPECT_EQ(p.Wanted(), 4u);
  p.Feed("$FFF");
  EXPECT_EQ(p.Wanted(), 4095u);
  EXPECT_EQ(p.Feed(std::string(5000, 'u')), 4095u);
  EXPECT_EQ(p.state(), MessageParser::State::kComplete);
  EXPECT_EQ(p.Msg(), std::string(4095, 'u'));
}

}  // namespace
}  // namespace intake
