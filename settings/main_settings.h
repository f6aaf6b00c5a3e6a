// The three settings of the [Main] section, each with its key and its reader and writer, so that
// both windows and the sender tool agree on names and defaults, and the optional keys beyond
// them, which only the main window reads. No Qt.
#pragma once

#include <cstdint>
#include <string>

#include "settings/ini_file.h"

namespace settings {

inline constexpr char kMainSection[] = "Main";
inline constexpr char kPortKey[] = "Port";
inline constexpr char kDownloadToKey[] = "DownloadTo";
inline constexpr char kPasswordKey[] = "Password";
inline constexpr char kListenBacklogKey[] = "ListenBacklog";
inline constexpr char kHttpsKey[] = "Https";
inline constexpr char kKeepListsKey[] = "KeepLists";

// The listener's port when the file holds none, or holds no whole number.
inline constexpr int32_t kDefaultPort = 55443;

// Any 32-bit value the file holds, unchecked: a port out of range fails only at Listen.
int32_t ReadPort(const IniFile& ini);
void WritePort(IniFile& ini, int32_t port);

// An empty value reads as the empty folder name, not as `def`.
std::string ReadDownloadTo(const IniFile& ini, const std::string& def);
void WriteDownloadTo(IniFile& ini, const std::string& folder);

// The server password in its protected form (settings/password.h); empty when missing. Reading
// throws EPasswordUnreadable for a protected value that cannot be opened.
std::string ReadPassword(const IniFile& ini);
void WritePassword(IniFile& ini, const std::string& plain);

// Connections that may wait to be accepted: 1 to SOMAXCONN; missing, not a whole number or out
// of that range reads as 1, the listener's usual backlog. Read once at start; the dialog does
// not show it.
int ReadListenBacklog(const IniFile& ini);

// Whether https URLs are fetched: only the value 1 turns it on; absent, 0 or anything else
// leaves it off. Never written: the dialog does not show it.
bool ReadHttps(const IniFile& ini);

// Whether the three lists are kept across runs (settings/kept_lists_file.h): only the value 1
// turns it on. Read once at start and never written, as Https.
bool ReadKeepLists(const IniFile& ini);

}  // namespace settings
