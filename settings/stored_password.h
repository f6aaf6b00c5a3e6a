// The server password as the settings file held it when it was read, so that a save which leaves
// the password untouched stores what the file held: never a changed, re-encoded or empty one.
#pragma once

#include <string>

#include "settings/ini_file.h"

namespace settings {

class StoredPassword {
 public:
  // Reads "Main"/"Password". A protected value that cannot be opened is kept as it is stored,
  // with OpenStoredPassword's reason; nothing is thrown for it. Throws core::Error only when
  // libsodium cannot be set up.
  explicit StoredPassword(const IniFile& ini);

  StoredPassword(const StoredPassword&) = delete;
  StoredPassword& operator=(const StoredPassword&) = delete;
  ~StoredPassword();

  // The plain password, byte for byte (it need not be UTF-8); empty when unreadable.
  const std::string& Plain() const { return plain_; }

  // Why the stored value cannot be read; empty when it can.
  const std::string& Unreadable() const { return unreadable_; }

  // Writes it back: the plain password protected again (so a plain value gets its protected
  // form), or an unreadable value exactly as it was stored. Throws as WriteString does.
  void WriteBack(IniFile& ini) const;

 private:
  std::string stored_;
  std::string plain_;
  std::string unreadable_;
};

}  // namespace settings
