// Where downloads go when the settings name no folder: the folder of the program's own file.
#pragma once

#include <string>

namespace app {

// The text of `program_file` up to its last "/", without that "/" unless it is the root
// ("/prog" gives "/", "/opt/skelmer/bin/skelmer" gives "/opt/skelmer/bin"); a "/" that follows
// another "/" stays. Empty when the name holds no "/".
std::string DefaultDownloadFolder(const std::string& program_file);

// The full file name of the running program (/proc/self/exe); empty when it cannot be read.
std::string ProgramFileName();

}  // namespace app
