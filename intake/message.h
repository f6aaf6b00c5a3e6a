// One message as the listener hands it over: both fields exactly as they arrived, no character
// conversion, no trimming.
#pragma once

#include <string>

namespace intake {

struct Message {
  std::string sender;  // the sender-name field (sFrom)
  std::string text;    // the text field (sMsg)

  bool operator==(const Message&) const = default;
};

}  // namespace intake
