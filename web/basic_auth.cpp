#include "web/basic_auth.h"

#include <sodium.h>

#include <array>
#include <cctype>

namespace web {
namespace {

using Digest = std::array<unsigned char, crypto_generichash_BYTES>;

Digest Hash(std::string_view text) {
  Digest digest{};
  crypto_generichash(digest.data(), digest.size(),
                     reinterpret_cast<const unsigned char*>(text.data()), text.size(), nullptr, 0);
  return digest;
}

}  // namespace

std::optional<std::string> BasicPassword(std::string_view header) {
  constexpr std::string_view kScheme = "basic";
  if (header.size() <= kScheme.size() || header[kScheme.size()] != ' ') return std::nullopt;
  for (size_t i = 0; i < kScheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(header[i])) != kScheme[i]) return std::nullopt;
  }
  std::string_view coded = header.substr(kScheme.size() + 1);
  while (!coded.empty() && coded.front() == ' ') coded.remove_prefix(1);
  while (!coded.empty() && coded.back() == ' ') coded.remove_suffix(1);
  std::string plain(coded.size(), '\0');
  size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(plain.data()), plain.size(), coded.data(),
                        coded.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != coded.data() + coded.size()) {
    return std::nullopt;
  }
  plain.resize(length);
  const size_t colon = plain.find(':');
  if (colon == std::string::npos) return std::nullopt;
  std::string password = plain.substr(colon + 1);
  sodium_memzero(plain.data(), plain.size());
  return password;
}

bool PasswordMatches(std::string_view given, std::string_view password) {
  if (password.empty()) return false;
  return SameText(given, password);
}

bool SameText(std::string_view a, std::string_view b) {
  Digest da = Hash(a);
  Digest db = Hash(b);
  return sodium_memcmp(da.data(), db.data(), da.size()) == 0;
}

}  // namespace web
