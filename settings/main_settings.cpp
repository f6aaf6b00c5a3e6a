#include "settings/main_settings.h"

#include <sys/socket.h>

#include "settings/password.h"

namespace settings {

int32_t ReadPort(const IniFile& ini) {
  return ini.ReadInteger(kMainSection, kPortKey, kDefaultPort);
}

void WritePort(IniFile& ini, int32_t port) {
  ini.WriteInteger(kMainSection, kPortKey, port);
}

std::string ReadDownloadTo(const IniFile& ini, const std::string& def) {
  return ini.ReadString(kMainSection, kDownloadToKey, def);
}

void WriteDownloadTo(IniFile& ini, const std::string& folder) {
  ini.WriteString(kMainSection, kDownloadToKey, folder);
}

std::string ReadPassword(const IniFile& ini) {
  return UnprotectPassword(ini.ReadString(kMainSection, kPasswordKey, ""));
}

void WritePassword(IniFile& ini, const std::string& plain) {
  ini.WriteString(kMainSection, kPasswordKey, ProtectPassword(plain));
}

int ReadListenBacklog(const IniFile& ini) {
  const int32_t backlog = ini.ReadInteger(kMainSection, kListenBacklogKey, 1);
  return backlog >= 1 && backlog <= SOMAXCONN ? backlog : 1;
}

bool ReadHttps(const IniFile& ini) {
  return ini.ReadInteger(kMainSection, kHttpsKey, 0) == 1;
}

bool ReadKeepLists(const IniFile& ini) {
  return ini.ReadInteger(kMainSection, kKeepListsKey, 0) == 1;
}

}  // namespace settings
