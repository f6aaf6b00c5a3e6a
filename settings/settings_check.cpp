#include "settings/settings_check.h"

#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdio>
#include <optional>

#include "settings/ini_line.h"
#include "settings/main_settings.h"
#include "settings/password.h"

namespace settings {
namespace {

// Every key of [Main] that some part of the program reads; the last three are the web view's.
constexpr const char* kKnownKeys[] = {kPortKey,          kDownloadToKey, kPasswordKey,
                                      kListenBacklogKey, kHttpsKey,      kKeepListsKey,
                                      "WebPort",         "WebAddress",   "WebHosts"};

std::optional<std::string> KnownName(const std::string& name) {
  for (const char* key : kKnownKeys)
    if (NamesEqual(name, key)) return std::string(key);
  return std::nullopt;
}

// What the reader makes of `value` when that is not `value` as written; nullopt when it is.
std::optional<std::string> NotAsWritten(const std::string& key, const std::string& value) {
  const std::optional<int32_t> number = ParseIniInteger(value);
  if (key == kPortKey && !number)
    return "is not a whole number; the port " + std::to_string(kDefaultPort) + " is used";
  if (key == kListenBacklogKey && (!number || *number < 1 || *number > SOMAXCONN))
    return "is not a whole number from 1 to " + std::to_string(SOMAXCONN) + "; 1 is used";
  if ((key == kHttpsKey || key == kKeepListsKey) && (!number || (*number != 0 && *number != 1)))
    return "is neither 0 nor 1; it is off";
  return std::nullopt;
}

}  // namespace

std::vector<std::string> CheckMainSection(const IniFile& ini) {
  std::vector<std::string> texts;
  std::vector<IniFile::Entry> seen;  // the first line of each known key
  for (const IniFile::Entry& entry : ini.Entries(kMainSection, kMaxChecked)) {
    const std::string where = ini.Path() + " line " + std::to_string(entry.line) + ": ";
    const std::optional<std::string> key = KnownName(entry.name);
    if (!key) {
      texts.push_back(where + "unknown key " + entry.name + " in [" + kMainSection + "], not used");
      continue;
    }
    bool again = false;
    for (const IniFile::Entry& first : seen) {
      if (!NamesEqual(first.name, *key)) continue;
      texts.push_back(where + *key + " again, not used: line " + std::to_string(first.line) +
                      " gives it");
      again = true;
      break;
    }
    if (again) continue;
    seen.push_back({entry.line, *key, {}});
    if (const std::optional<std::string> why = NotAsWritten(*key, entry.value))
      texts.push_back(where + *key + "=" + entry.value + " " + *why);
  }
  return texts;
}

std::string ExposedPlainPassword(const IniFile& ini) {
  const std::string stored = ini.ReadString(kMainSection, kPasswordKey, "");
  if (stored.empty() || stored.starts_with(kProtectedMark)) return {};
  struct stat st;
  if (stat(ini.Path().c_str(), &st) != 0 || (st.st_mode & (S_IRGRP | S_IROTH)) == 0) return {};
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  return ini.Path() + " holds the server password in plain text and has mode " + mode +
         ", so others may read it; chmod 600 it (a password saved from the window is stored "
         "protected)";
}

}  // namespace settings
