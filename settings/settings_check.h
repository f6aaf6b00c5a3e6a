// What the settings file holds that the program will not use as written, so that a misspelt key
// or a value read otherwise does not pass without a word: the texts of the record's warnings.
// The readers of main_settings.h keep their defaults; this only tells.
#pragma once

#include <string>
#include <vector>

#include "settings/ini_file.h"

namespace settings {

// One text for each line of [Main] that is not used as written: an unknown key (its value is
// never shown: it may be a misspelt password), a Port, ListenBacklog, Https or KeepLists value
// that reads as something else, a key given again. Each names the file and the line, and what
// is used instead. At most kMaxChecked key lines are looked at.
std::vector<std::string> CheckMainSection(const IniFile& ini);
inline constexpr size_t kMaxChecked = 1000;

// A warning when the file holds the password in plain text (as written by hand) while others
// may read the file; empty otherwise.
std::string ExposedPlainPassword(const IniFile& ini);

}  // namespace settings
