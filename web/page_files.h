// The page's files, built into the program from web/page/: no file is read at run time and
// nothing comes from elsewhere.
#pragma once

#include <string_view>

namespace web {

struct PageFile {
  std::string_view type;  // Content-Type
  std::string_view body;
};

// The file served at `path` ("/", "/app.js", "/app.css"); null for any other path.
const PageFile* FindPageFile(std::string_view path);

}  // namespace web
