#include "settings/kept_lists_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "tests/settings/kept_lists_print.h"

namespace {

using settings::EKeptListsDamaged;
using settings::KeptLists;

class KeptListsFormatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings::InitSodium();
    randombytes_buf(key_.bytes, sizeof key_.bytes);
    randombytes_buf(other_.bytes, sizeof other_.bytes);
  }
  // The text of the error that opening `file` with `key` throws; empty when it opens.
  static std::string OpenError(const std::string& file, const settings::SecretKey& key) {
    try {
      settings::OpenKeptLists(file, key);
    } catch (const EKeptListsDamaged& e) {
      return e.what();
    }
    return "";
  }
  settings::SecretKey key_;
  settings::SecretKey other_;
  const KeptLists lists_{{"http://u:pw@h/a.iso", "", std::string("ftp://h/\0\xff", 10)},
                         {"http://h/done"},
                         {"http://h/x The HTTP Component was unable to download this file."}};
};

TEST_F(KeptListsFormatTest, SealedListsOpenAsTheyWereAndHideTheirText) {
  for (const KeptLists& lists : {KeptLists{}, lists_}) {
    const std::string file = settings::SealKeptLists(lists, key_);
    EXPECT_TRUE(file.starts_with(std::string("SKELMERL\x01", 9)));
    EXPECT_EQ(settings::OpenKeptLists(file, key_), lists);
    EXPECT_EQ(file.find("pw@h"), std::string::npos);
    // A fresh nonce each time.
    EXPECT_NE(settings::SealKeptLists(lists, key_), file);
  }
}

TEST_F(KeptListsFormatTest, EveryShortenedFileIsDamage) {
  const std::string file = settings::SealKeptLists(lists_, key_);
  for (size_t n = 0; n < file.size(); ++n)
    EXPECT_NE(OpenError(file.substr(0, n), key_), "") << "cut to " << n << " bytes";
}

TEST_F(KeptListsFormatTest, ForeignOrChangedFilesAreDamageWithTheirReason) {
  const std::string file = settings::SealKeptLists(lists_, key_);
  std::string version2 = file;
  version2[8] = 2;
  std::string flipped = file;
  flipped[file.size() - 3] ^= 0x20;
  const struct {
    const char* name;
    std::string file;
    const settings::SecretKey& key;
    const char* reason;
  } cases[] = {
      {"another key", file, other_, "the password key does not open it"},
      {"a changed byte", flipped, key_, "the password key does not open it"},
      {"another version", version2, key_, "it is in format 2, which this version does not read"},
      {"another mark", "SKELMERX" + file.substr(8), key_, "it is not a file of kept lists"},
      {"an empty file", "", key_, "it is not a file of kept lists"},
      {"the header alone", file.substr(0, 9), key_, "it is cut short"},
  };
  for (const auto& c : cases)
    EXPECT_TRUE(OpenError(c.file, c.key).starts_with(c.reason))
        << c.name << ": " << OpenError(c.file, c.key);
}

std::string U32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
  return s;
}

TEST_F(KeptListsFormatTest, PayloadLengthsThatRunPastTheEndAreDamage) {
  const std::string empty_list = U32(0);
  const std::string good = U32(1) + U32(3) + "abc" + empty_list + empty_list;
  ASSERT_EQ(settings::DecodeListsPayload(good), (KeptLists{{"abc"}, {}, {}}));
  EXPECT_EQ(settings::EncodeListsPayload(KeptLists{{"abc"}, {}, {}}), good);
  const struct {
    const char* name;
    std::string payload;
  } cases[] = {
      {"nothing", ""},
      {"two lists", empty_list + empty_list},
      {"a huge count", U32(0xffffffff) + empty_list + empty_list},
      {"a count one too many", U32(2) + U32(3) + "abc" + empty_list + empty_list},
      {"a huge length", U32(1) + U32(0xffffffff) + "abc" + empty_list + empty_list},
      {"a length one too long", U32(1) + U32(4) + "abc" + empty_list + empty_list},
      {"a cut length field", U32(1) + std::string("\x03\0", 2)},
      {"bytes after the last list", good + "x"},
  };
  for (const auto& c : cases)
    EXPECT_THROW(settings::DecodeListsPayload(c.payload), EKeptListsDamaged) << c.name;
}

TEST_F(KeptListsFormatTest, TryOpenGivesTheDamageThatOpenThrows) {
  const std::string file = settings::SealKeptLists(lists_, key_);
  const std::string header = file.substr(0, 9);
  const std::string empty_list = U32(0);
  const auto sealed = [&](const std::string& payload) {
    return header + settings::SealWithKey(payload, key_);
  };
  const struct {
    const char* name;
    std::string file;
    const settings::SecretKey& key;
    const char* damage;
  } cases[] = {
      {"another key", file, other_,
       "the password key does not open it (another key, or changed bytes)"},
      {"another mark", "SKELMERX" + file.substr(8), key_, "it is not a file of kept lists"},
      {"the header alone", header, key_, "it is cut short"},
      {"an empty payload", sealed(""), key_, "it ends in the middle of a list"},
      {"a huge count", sealed(U32(0xffffffff) + empty_list + empty_list), key_,
       "a list holds more entries than the file"},
      {"a length one too long", sealed(U32(1) + U32(4) + "abc" + empty_list + empty_list), key_,
       "it ends in the middle of a list"},
      {"a count past a later list", sealed(empty_list + U32(2) + U32(0)), key_,
       "a list holds more entries than the file"},
      {"bytes after the last list", sealed(settings::EncodeListsPayload(lists_) + "x"), key_,
       "bytes follow the last list"},
  };
  for (const auto& c : cases) {
    const core::Answer<settings::KeptLists> opened = settings::TryOpenKeptLists(c.file, c.key);
    EXPECT_FALSE(opened) << c.name;
    EXPECT_EQ(opened.Why(), c.damage) << c.name;
    EXPECT_EQ(OpenError(c.file, c.key), c.damage) << c.name;
  }
  const core::Answer<settings::KeptLists> opened = settings::TryOpenKeptLists(file, key_);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened.Value(), lists_);
  EXPECT_EQ(opened.Why(), "");
}

}  // namespace
