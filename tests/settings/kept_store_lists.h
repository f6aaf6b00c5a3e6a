// The kept lists as the store holds them, read as --print-lists reads them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/kept_lists_format.h"
#include "settings/kept_store_open.h"

namespace settings {

// The store's lists; `problem` gets why it cannot be read (else that must be nothing).
inline KeptLists StoreLists(std::string* problem = nullptr) {
  KeptLists lists;
  const std::string why = ReadKeptStore([&](int list, std::vector<std::string>&& entries) {
    std::vector<std::string>& into = list == kKeptCurrent ? lists.current
                                     : list == kKeptDone  ? lists.done
                                                          : lists.errors;
    into.insert(into.end(), entries.begin(), entries.end());
  });
  if (problem)
    *problem = why;
  else
    EXPECT_EQ(why, "");
  return lists;
}

}  // namespace settings
