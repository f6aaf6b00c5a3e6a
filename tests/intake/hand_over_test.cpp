#include "intake/hand_over.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace intake {
namespace {

// One step of a hand-over's life, as the connection threads (reserve, finish) and the
// user-interface thread (drain, close) take them.
struct Step {
  enum Kind { kReserve, kFinish, kDrain, kClose } kind;
  std::string text;                  // kReserve: the message's text
  size_t reserved = 0;               // kFinish: which reserve (0 = first)
  bool replied = true;               // kFinish
  std::vector<std::string> drained;  // kDrain: the texts expected, in order
  int wakes = -1;                    // after this step, the wakes so far (-1: not checked)
  size_t most = SIZE_MAX;            // kDrain: the most it may take
};

Step Reserve(std::string text) {
  return {Step::kReserve, std::move(text), 0, true, {}, -1};
}
Step Finish(size_t reserved, bool replied, int wakes = -1) {
  return {Step::kFinish, {}, reserved, replied, {}, wakes};
}
Step Drain(std::vector<std::string> drained, int wakes = -1) {
  return {Step::kDrain, {}, 0, true, std::move(drained), wakes};
}
Step DrainAtMost(size_t most, std::vector<std::string> drained) {
  return {Step::kDrain, {}, 0, true, std::move(drained), -1, most};
}
Step Close() {
  return {Step::kClose, {}, 0, true, {}, -1};
}

TEST(HandOverTest, OrderDropsWakesAndClose) {
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"in order",
       {Reserve("a"), Reserve("b"), Finish(0, true), Finish(1, true, 1), Drain({"a", "b"}, 1)}},
      {"a later message waits for an earlier one still replying",
       {Reserve("a"), Reserve("b"), Finish(1, true, 1), Drain({}), Finish(0, true, 2),
        Drain({"a", "b"})}},
      {"a message whose reply failed is never handed over",
       {Reserve("a"), Reserve("b"), Reserve("c"), Finish(0, true), Finish(1, false),
        Finish(2, true), Drain({"a", "c"})}},
      {"one wake until the next drain",
       {Reserve("a"), Reserve("b"), Reserve("c"), Finish(0, true, 1), Finish(1, true, 1),
        Drain({"a", "b"}), Finish(2, true, 2), Drain({"c"}, 2)}},
      {"a drained ticket is not finished twice",
       {Reserve("a"), Finish(0, true, 1), Drain({"a"}), Finish(0, true, 1), Drain({}, 1)}},
      {"a bounded drain takes the first ones and leaves the rest, in order",
       {Reserve("a"), Reserve("b"), Reserve("c"), Reserve("d"), Finish(0, true), Finish(1, false),
        Finish(2, true), Finish(3, true), DrainAtMost(2, {"a", "c"}), DrainAtMost(2, {"d"}),
        Drain({})}},
      {"close drops what waits and refuses what comes",
       {Reserve("a"), Reserve("b"), Finish(0, true, 1), Close(), Drain({}), Reserve("c"),
        Finish(1, true, 1), Drain({}, 1)}},
  };
  for (const auto& c : cases) {
    int wakes = 0;
    HandOver hand_over([&] { ++wakes; });
    std::vector<std::optional<HandOver::Ticket>> tickets;
    bool closed = false;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      const std::string where = std::string(c.name) + ", step " + std::to_string(i);
      switch (step.kind) {
        case Step::kReserve:
          tickets.push_back(hand_over.Reserve(Message{"from", step.text}));
          EXPECT_EQ(tickets.back().has_value(), !closed) << where;
          break;
        case Step::kFinish:
          ASSERT_LT(step.reserved, tickets.size()) << where;
          if (tickets[step.reserved]) hand_over.Finish(*tickets[step.reserved], step.replied);
          break;
        case Step::kDrain: {
          std::vector<std::string> texts;
          for (const Message& m : hand_over.Drain(step.most)) {
            EXPECT_EQ(m.sender, "from") << where;
            texts.push_back(m.text);
          }
          EXPECT_EQ(texts, step.drained) << where;
          break;
        }
        case Step::kClose:
          hand_over.Close();
          closed = true;
          break;
      }
      if (step.wakes >= 0) {
        EXPECT_EQ(wakes, step.wakes) << where;
      }
    }
  }
}

TEST(HandOverTest, FieldsPassUnchanged) {
  using namespace std::string_literals;
  HandOver hand_over({});
  const Message sent{"a\0b "s, "\xff\r\n\0"s};
  auto ticket = hand_over.Reserve(sent);
  ASSERT_TRUE(ticket);
  hand_over.Finish(*ticket, true);
  EXPECT_EQ(hand_over.Drain(), std::vector<Message>{sent});
}

}  // namespace
}  // namespace intake
