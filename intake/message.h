// One message as the listener hands it over: both fields exactly as they arrived, no character
// conversion, no trimming, and where it came from.
#pragma once

#include <string>

namespace intake {

struct Message {
  std::string sender;            // the sender-name field (sFrom)
  std::string text;              // the text field (sMsg)
  std::string PeerAddress = {};  // the sender's IPv4 address, dotted; empty when it was not known

  bool operator==(const Message&) const = default;
};

}  // namespace intake
