// Reader and writer of the settings file (initialization-file format). Holds no copy of the file:
// every call reads or rewrites the file itself. Writes replace the file atomically.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace settings {

class IniFile {
 public:
  explicit IniFile(std::string path) : path_(std::move(path)) {}

  // The value, blanks around it dropped and one pair of enclosing quotes removed, at most 2047
  // characters; `def` when the file, section or key is missing. Names match without case.
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& def) const;

  // ReadString with an empty default; "0x"/"0X" at the start of a longer value reads as "$";
  // the value as a signed 32-bit whole number, or `def`.
  int32_t ReadInteger(const std::string& section, const std::string& key, int32_t def) const;

  // Sets the key, creating the folder, file and section as needed; an existing key keeps its
  // place. Throws core::Error "Unable to write to %s" when the write is refused, also when the
  // existing file may not be written by this user; the file is then unchanged.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, int32_t value);

  const std::string& Path() const { return path_; }

  // Why the file cannot be read ("Permission denied", "it is a folder"); empty when it can be,
  // and when there is no file at all. A file that cannot be read is not a missing one: the
  // readers above then give their defaults, and the caller must say so.
  std::string Unreadable() const;

  // One "name=value" line of a section, numbered from 1, its value as ReadString gives it.
  struct Entry {
    size_t line = 0;
    std::string name;
    std::string value;
  };
  // The key lines of every section named `section`, in the file's order; at most `limit`.
  std::vector<Entry> Entries(const std::string& section, size_t limit) const;

 private:
  std::string path_;
};

// A value as ReadInteger reads it; nullopt where ReadInteger gives its default.
std::optional<int32_t> ParseIniInteger(std::string_view value);

// $XDG_CONFIG_HOME/Skelmer.ini (an absolute XDG_CONFIG_HOME only), else
// $HOME/.config/Skelmer.ini. Worked out on the first call and kept for the run.
const std::string& SettingsFilePath();

// The same rule worked out afresh from the environment on every call.
std::string ComputeSettingsFilePath();

}  // namespace settings
