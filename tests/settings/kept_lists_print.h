// Kept lists in test failures as their entries, not their bytes.
#pragma once

#include <ostream>

#include "settings/kept_lists_format.h"

namespace settings {

inline void PrintTo(const KeptLists& lists, std::ostream* os) {
  const char* names[] = {"current", "done", "errors"};
  int i = 0;
  for (const auto* list : {&lists.current, &lists.done, &lists.errors}) {
    *os << names[i++] << ": [";
    for (const std::string& entry : *list) *os << " \"" << entry << "\"";
    *os << " ] ";
  }
}

}  // namespace settings
