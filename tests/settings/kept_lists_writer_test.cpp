#include "settings/kept_lists_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "settings/kept_lists_file.h"
#include "tests/fixtures/home.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/settings/kept_lists_print.h"

namespace {

namespace fs = std::filesystem;
using settings::KeptLists;

class KeptListsWriterTest : public ::testing::Test {
 protected:
  void SetUp() override { fixtures::UseAsHome(dir_.Path()); }
  // A key that cannot be used, whoever runs the test: a folder in its place.
  void BreakKey() const {
    const fs::path key = settings::SecretKeyPath();
    fs::create_directories(key.parent_path());
    fs::permissions(key.parent_path(), fs::perms::owner_all);
    fs::remove(key);
    fs::create_directory(key);
  }
  void MendKey() const { fs::remove(settings::SecretKeyPath()); }
  std::vector<std::string> Failures() {
    std::lock_guard<std::mutex> lock(mutex_);
    return failures_;
  }

  fixtures::TempDir dir_;
  std::mutex mutex_;
  std::vector<std::string> failures_;
  settings::KeptListsWriter::FailureSink sink_ = [this](const std::string& why) {
    std::lock_guard<std::mutex> lock(mutex_);
    failures_.push_back(why);
  };
};

TEST_F(KeptListsWriterTest, TheNewestListsAreWrittenAndFlushWaitsForThem) {
  std::atomic<int> built{0};
  settings::KeptListsWriter writer(sink_);
  for (int i = 0; i < 50; ++i) {
    writer.Submit([i, &built] {
      ++built;
      return KeptLists{{"http://h/" + std::to_string(i)}, {}, {}};
    });
  }
  writer.Flush();
  EXPECT_EQ(settings::ReadKeptLists().lists, (KeptLists{{"http://h/49"}, {}, {}}));
  EXPECT_LT(built.load(), 50) << "lists replaced while a write ran are never built";
  EXPECT_TRUE(Failures().empty());
}

TEST_F(KeptListsWriterTest, TheEndWritesWhatIsPending) {
  {
    settings::KeptListsWriter writer(sink_);
    writer.Submit([] { return KeptLists{{"a"}, {"b"}, {"c"}}; });
  }
  EXPECT_EQ(settings::ReadKeptLists().lists, (KeptLists{{"a"}, {"b"}, {"c"}}));
}

TEST_F(KeptListsWriterTest, AFailureIsToldOnceForEachSpell) {
  settings::KeptListsWriter writer(sink_);
  auto write = [&](const std::string& entry) {
    writer.Submit([entry] { return KeptLists{{entry}, {}, {}}; });
    writer.Flush();
  };
  BreakKey();
  write("1");
  write("2");
  ASSERT_EQ(Failures().size(), 1u);
  EXPECT_NE(Failures()[0].find(settings::SecretKeyPath()), std::string::npos) << Failures()[0];
  MendKey();
  write("3");
  EXPECT_EQ(settings::ReadKeptLists().lists, (KeptLists{{"3"}, {}, {}}));
  BreakKey();
  write("4");
  EXPECT_EQ(Failures().size(), 2u);
}

}  // namespace
