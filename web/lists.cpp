#include "web/lists.h"

namespace web {

std::string EntryUrl(ListName list, const std::string& text) {
  if (list != ListName::kErrors) return text;
  return text.substr(0, text.find(' '));
}

}  // namespace web
