// Helpers shared by the FTP suites.
#pragma once

#include <filesystem>

#include "tests/fixtures/temp_dir.h"

namespace ftptest {

// A temporary folder that is the current directory while it lives, as the download folder is.
class InTempDir : public fixtures::TempDir {
 public:
  InTempDir() : old_(std::filesystem::current_path()) { std::filesystem::current_path(Path()); }
  ~InTempDir() { std::filesystem::current_path(old_); }

 private:
  std::filesystem::path old_;
};

}  // namespace ftptest
