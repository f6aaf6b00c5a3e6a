// The hand-over's commits with the kept lists' writer, as the program wires them: messages of
// many threads share commits, each is answered only once stored, and the store's order is the
// hand-over's.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "intake/hand_over.h"
#include "settings/kept_store_open.h"
#include "settings/kept_store_writer.h"
#include "tests/fixtures/home.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/settings/kept_lists_print.h"
#include "tests/settings/kept_store_lists.h"

namespace {

class GroupCommitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fixtures::UseAsHome(dir_.Path());
    settings::KeptStoreOpened opened =
        settings::OpenKeptStore([](int, std::vector<std::string>&&) {}, [] {});
    ASSERT_TRUE(opened.store) << opened.refusal;
    db_ = opened.store->Db();
    writer_ = std::make_unique<settings::KeptStoreWriter>(
        std::move(opened.store), [this](const std::string& why) {
          states_.push_back(why);  // the writer's thread only
        });
    writer_->SetArrivalSource([this]() -> std::optional<settings::KeptStoreWriter::Arrivals> {
      intake::HandOver::Uncommitted taken = hand_over_.TakeUncommitted();
      if (taken.messages.empty()) return std::nullopt;
      ++rounds_;
      settings::KeptStoreWriter::Arrivals arrivals;
      for (const intake::Message& m : taken.messages)
        if (m.sender == "pw") arrivals.entries.push_back(m.text);
      arrivals.settled = [this, upto = taken.upto](bool stored) {
        hand_over_.Committed(upto, stored);
      };
      return arrivals;
    });
    hand_over_.RequireCommit([this] { writer_->ArrivalsWaiting(); });
  }
  void TearDown() override {
    writer_.reset();
    hand_over_.EndCommits();
  }
  // Every message handed over so far, in order.
  std::vector<std::string> Drained() {
    std::vector<std::string> texts;
    for (const intake::Message& m : hand_over_.Drain()) texts.push_back(m.text);
    return texts;
  }

  fixtures::TempDir dir_;
  intake::HandOver hand_over_{[] {}};
  std::unique_ptr<settings::KeptStoreWriter> writer_;
  sqlite3* db_ = nullptr;
  std::atomic<int> rounds_{0};
  std::vector<std::string> states_;
};

TEST_F(GroupCommitTest, ManySendersShareCommitsAndTheStoreKeepsTheHandOverOrder) {
  constexpr int kThreads = 16;
  constexpr int kEach = 40;
  std::atomic<int> stored{0};
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // Every fifth is refused by its sender name: it waits for the same commits.
        const std::string sender = i % 5 == 4 ? "wrong" : "pw";
        if (hand_over_.Deliver({sender, std::to_string(t) + "/" + std::to_string(i)})) ++stored;
      }
    });
  }
  // An operator's edits go into the same commits.
  for (int i = 0; i < 20; ++i)
    writer_->Post({settings::kKeptDone, 0, 0, {"d" + std::to_string(i)}});
  for (std::thread& s : senders) s.join();
  writer_->Flush();
  EXPECT_EQ(stored, kThreads * kEach);
  EXPECT_LT(rounds_, kThreads * kEach / 2);
  std::vector<std::string> accepted;
  for (const std::string& text : Drained())
    if (std::stoi(text.substr(text.find('/') + 1)) % 5 != 4) accepted.push_back(text);
  EXPECT_EQ(accepted.size(), static_cast<size_t>(kThreads * kEach * 4 / 5));
  const settings::KeptLists kept = settings::StoreLists();
  EXPECT_EQ(kept.current, accepted);
  EXPECT_EQ(kept.done.size(), 20u);
  EXPECT_TRUE(states_.empty());
}

TEST_F(GroupCommitTest, WhileNothingCanBeStoredNothingIsAnsweredAndThenItIsAgain) {
  ASSERT_TRUE(hand_over_.Deliver({"pw", "before"}));
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(settings::KeptStorePath().c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_busy_timeout(db_, 20);  // read by the writer's next statement only
  std::vector<std::thread> senders;
  std::atomic<int> answered{0};
  for (int t = 0; t < 4; ++t)
    senders.emplace_back([&, t] {
      answered += hand_over_.Deliver({"pw", "lost" + std::to_string(t)});
    });
  for (std::thread& s : senders) s.join();
  EXPECT_EQ(answered, 0);
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  ASSERT_TRUE(hand_over_.Deliver({"pw", "after"}));
  writer_->Flush();
  EXPECT_EQ(Drained(), (std::vector<std::string>{"before", "after"}));
  EXPECT_EQ(settings::StoreLists().current, (std::vector<std::string>{"before", "after"}));
  ASSERT_EQ(states_.size(), 2u);
  EXPECT_NE(states_[0].find("locked"), std::string::npos) << states_[0];
  EXPECT_EQ(states_[1], "");
}

TEST_F(GroupCommitTest, EndedCommitsAnswerNothing) {
  hand_over_.EndCommits();
  EXPECT_FALSE(hand_over_.Deliver({"pw", "late"}));
  EXPECT_TRUE(Drained().empty());
}

}  // namespace
