#include "intake/sender_check.h"

#include <algorithm>
#include <cstddef>

namespace intake {

bool SenderNameMatches(std::string_view sFrom, std::string_view password) {
  const size_t n = std::max(sFrom.size(), password.size());
  // volatile keeps the compiler from turning the loop into an early-exit comparison.
  volatile unsigned char diff = sFrom.size() != password.size() ? 1 : 0;
  for (size_t i = 0; i < n; ++i) {
    unsigned char a = i < sFrom.size() ? static_cast<unsigned char>(sFrom[i]) : 0;
    unsigned char b = i < password.size() ? static_cast<unsigned char>(password[i]) : 0;
    diff = diff | (a ^ b);
  }
  return diff == 0;
}

}  // namespace intake
