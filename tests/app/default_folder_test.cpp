#include <gtest/gtest.h>

#include <string>

#include "app/default_folder.h"

namespace {

TEST(DefaultDownloadFolder, IsTheProgramsFolder) {
  struct Case {
    const char* program;
    const char* folder;
  } cases[] = {
      {"/opt/skelmer/bin/skelmer", "/opt/skelmer/bin"},
      {"/prog", "/"},
      {"/usr/bin/", "/usr/bin"},
      {"//prog", "//"},
      {"/a//prog", "/a//"},
      {"/media/c:/prog", "/media/c:"},
      {"C:prog", ""},
      {"prog", ""},
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(app::DefaultDownloadFolder(c.program), c.folder) << c.program;
}

TEST(DefaultDownloadFolder, ProgramFileNameIsThisExecutable) {
  const std::string name = app::ProgramFileName();
  ASSERT_FALSE(name.empty());
  EXPECT_EQ(name.substr(name.rfind('/') + 1), "skelmer_app_tests");
}

}  // namespace
