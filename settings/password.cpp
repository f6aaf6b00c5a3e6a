#include "settings/password.h"

#include <sodium.h>

#include <string_view>
#include <vector>

#include "settings/ini_line.h"
#include "settings/secret_key.h"

namespace settings {
namespace {

constexpr std::string_view kMark = "enc1:";
constexpr int kVariant = sodium_base64_VARIANT_ORIGINAL;

constexpr size_t ProtectedLength(size_t plain) {
  return kMark.size() +
         sodium_base64_ENCODED_LEN(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain,
                                   kVariant) -
         1;
}
static_assert(ProtectedLength(kMaxPasswordBytes) <= kMaxValueLength &&
                  ProtectedLength(kMaxPasswordBytes + 1) > kMaxValueLength,
              "kMaxPasswordBytes is the longest password whose protected form reads back");

}  // namespace

void CheckPasswordLength(const std::string& plain) {
  if (plain.size() > kMaxPasswordBytes) {
    throw core::Error("The server password is too long (at most " +
                      std::to_string(kMaxPasswordBytes) + " bytes).");
  }
}

std::string ProtectPassword(const std::string& plain) {
  if (plain.empty()) return "";
  CheckPasswordLength(plain);
  SecretKey key;
  LoadOrMakeSecretKey(key);
  const std::string box = SealWithKey(plain, key);
  std::string text(sodium_base64_ENCODED_LEN(box.size(), kVariant), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(box.data()),
                    box.size(), kVariant);
  text.resize(text.size() - 1);  // the terminating NUL
  return std::string(kMark) + text;
}

std::string UnprotectPassword(const std::string& stored) {
  if (!stored.starts_with(kMark)) return stored;
  InitSodium();
  std::string_view text = std::string_view(stored).substr(kMark.size());
  std::vector<unsigned char> box(text.size() / 4 * 3 + 3);
  size_t box_len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(box.data(), box.size(), text.data(), text.size(), nullptr, &box_len, &end,
                        kVariant) != 0 ||
      end != text.data() + text.size() || box_len < kSealedOverhead) {
    throw EPasswordUnreadable();
  }
  SecretKey key;
  KeyState state;
  try {
    state = LoadSecretKey(key);
  } catch (const core::Error& exposed) {
    throw EPasswordUnreadable(exposed.what());
  }
  if (state != KeyState::kRead) throw EPasswordUnreadable();
  std::string plain;
  if (!OpenWithKey(std::string_view(reinterpret_cast<const char*>(box.data()), box_len), key,
                   plain)) {
    throw EPasswordUnreadable();
  }
  return plain;
}

}  // namespace settings
