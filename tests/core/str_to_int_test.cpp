#include "core/str_to_int.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/errors.h"

namespace {

struct ParseCase {
  std::string text;
  std::optional<int32_t> want;
};

TEST(ParseInt32, Table) {
  const ParseCase cases[] = {
      {"0", 0},
      {"42", 42},
      {"   42", 42},
      {"+7", 7},
      {"-7", -7},
      {"  -7", -7},
      {"-0", 0},
      {"0000000000042", 42},
      {"$1F", 31},
      {"$1f", 31},
      {"-$10", -16},
      {"+$A", 10},
      {"$7FFFFFFF", INT32_MAX},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"-$80000000", INT32_MIN},
      {"65536", 65536},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"12345678901", std::nullopt},
      {"$80000000", std::nullopt},
      {"$FFFFFFFFFFFFFFFFF", std::nullopt},
      {"", std::nullopt},
      {" ", std::nullopt},
      {"$", std::nullopt},
      {"-", std::nullopt},
      {"+", std::nullopt},
      {"-$", std::nullopt},
      {"+-1", std::nullopt},
      {"- 1", std::nullopt},
      {"12 ", std::nullopt},
      {"abc", std::nullopt},
      {"80x", std::nullopt},
      {"1F", std::nullopt},
      {"0x1F", std::nullopt},
      {"$G", std::nullopt},
      {"$$1", std::nullopt},
      {"1.5", std::nullopt},
      {std::string("1\0"
                   "2",
                   3),
       std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(core::ParseInt32(c.text), c.want) << "'" << c.text << "'";
  }
}

TEST(StrToInt, ValueOrConvertError) {
  EXPECT_EQ(core::StrToInt(" -$1F"), -31);
  for (const std::string bad : {"abc", "", "99999999999"}) {
    try {
      core::StrToInt(bad);
      ADD_FAILURE() << "no error for '" << bad << "'";
    } catch (const core::EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), "'" + bad + "' is not a valid integer value");
    }
  }
}

}  // namespace
