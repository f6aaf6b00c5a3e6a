// The format of the kept lists: a version mark, then the three lists sealed with the password
// key (URLs may carry passwords). Pure functions; the file itself is kept_lists_file's.
//
//   "SKELMERL" (8 bytes), format version (1 byte, 1), nonce (24 bytes),
//   crypto_secretbox of the payload: for each of current, done, errors in that order, the
//   number of entries (4 bytes, little endian), then each entry as its length (4 bytes, little
//   endian) and its bytes. Nothing follows the errors list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/answer.h"
#include "core/errors.h"
#include "settings/secret_key.h"

namespace settings {

struct KeptLists {
  std::vector<std::string> current;
  std::vector<std::string> done;
  std::vector<std::string> errors;
  bool operator==(const KeptLists&) const = default;
};

inline constexpr std::string_view kKeptListsMark = "SKELMERL";
inline constexpr unsigned char kKeptListsVersion = 1;

// What cannot be read back; the text says why.
class EKeptListsDamaged : public core::Error {
 public:
  explicit EKeptListsDamaged(const std::string& why) : core::Error(why) {}
};

// The payload alone, without the seal.
std::string EncodeListsPayload(const KeptLists& lists);
// The lists `payload` holds. Throws EKeptListsDamaged when a count or length runs past the end or
// bytes follow the last list; never allocates more than the input's size allows.
KeptLists DecodeListsPayload(std::string_view payload);

// The whole file's bytes, under a fresh random nonce. Needs InitSodium().
std::string SealKeptLists(const KeptLists& lists, const SecretKey& key);
// The lists `file` holds, or the damage that keeps them from being read: a short file, another
// mark, another version, a seal that `key` does not open (another key or changed bytes) or a
// damaged payload. Throws nothing of its own; reads and allocates as DecodeListsPayload does.
core::Answer<KeptLists> TryOpenKeptLists(std::string_view file, const SecretKey& key);
// TryOpenKeptLists()'s lists; throws EKeptListsDamaged with its damage.
KeptLists OpenKeptLists(std::string_view file, const SecretKey& key);

}  // namespace settings
