#include "settings/stored_password.h"

#include <string.h>

#include "settings/main_settings.h"
#include "settings/password.h"

namespace settings {

StoredPassword::StoredPassword(const IniFile& ini)
    : stored_(ini.ReadString(kMainSection, kPasswordKey, "")) {
  unreadable_ = OpenStoredPassword(stored_, plain_);
}

StoredPassword::~StoredPassword() {
  explicit_bzero(plain_.data(), plain_.size());
}

void StoredPassword::WriteBack(IniFile& ini) const {
  if (!unreadable_.empty())
    ini.WriteString(kMainSection, kPasswordKey, stored_);
  else
    WritePassword(ini, plain_);
}

}  // namespace settings
