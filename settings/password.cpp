#include "settings/password.h"

#include <sodium.h>

#include <string_view>
#include <vector>

#include "settings/ini_line.h"
#include "settings/secret_key.h"

namespace settings {
namespace {

constexpr std::string_view kMark = kProtectedMark;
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

// The sealed box that base64 `text` holds; false when it is no base64 or too short for a box.
bool DecodeBox(std::string_view text, std::string& box) {
  std::vector<unsigned char> bytes(text.size() / 4 * 3 + 3);
  size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &len, &end,
                        kVariant) != 0 ||
      end != text.data() + text.size() || len < kSealedOverhead) {
    return false;
  }
  box.assign(reinterpret_cast<const char*>(bytes.data()), len);
  return true;
}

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

std::string OpenStoredPassword(const std::string& stored, std::string& plain) {
  plain.clear();
  if (!stored.starts_with(kMark)) {
    plain = stored;
    return "";
  }
  InitSodium();
  std::string box;
  if (!DecodeBox(std::string_view(stored).substr(kMark.size()), box)) return kPasswordUnreadable;
  SecretKey key;
  const KeyAnswer read = TryLoadSecretKey(key);
  if (read.Code() == KeyState::kExposed) return read.Why();
  if (!read || !OpenWithKey(box, key, plain)) {
    plain.clear();
    return kPasswordUnreadable;
  }
  return "";
}

std::string UnprotectPassword(const std::string& stored) {
  std::string plain;
  const std::string unreadable = OpenStoredPassword(stored, plain);
  if (!unreadable.empty()) throw EPasswordUnreadable(unreadable);
  return plain;
}

}  // namespace settings
