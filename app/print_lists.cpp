#include "app/print_lists.h"

#include <string>
#include <vector>

#include "record/record_text.h"
#include "settings/kept_store_open.h"

namespace app {

int PrintKeptLists(std::ostream& out, std::ostream& err) {
  static const char* const kNames[] = {"current", "done", "errors"};
  const std::string problem =
      settings::ReadKeptStore([&](int list, std::vector<std::string>&& entries) {
        for (const std::string& entry : entries)
          out << kNames[list] << '\t' << record::EscapeWhole(entry) << '\n';
      });
  out.flush();
  if (!problem.empty()) {
    err << "Skelmer: the kept lists cannot be read: " << record::EscapeOutside(problem)
        << std::endl;
    return 1;
  }
  return out ? 0 : 1;
}

}  // namespace app
