#include "core/errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

struct IoCase {
  int err;
  int code;
  std::string text;
};

TEST(InOutError, TextAndCodeFollowTheWindowsCodes) {
  const IoCase cases[] = {
      {ENOENT, 2, "File not found"},
      {ENOTDIR, 3, "Invalid filename"},
      {ENAMETOOLONG, 3, "Invalid filename"},
      {EMFILE, 4, "Too many open files"},
      {ENFILE, 4, "Too many open files"},
      {EACCES, 5, "File access denied"},
      {EPERM, 5, "File access denied"},
      // Unmapped errnos whose numbers equal a Windows code keep their own text.
      {ESRCH, ESRCH, "I/O error " + std::to_string(ESRCH)},
      {EINTR, EINTR, "I/O error " + std::to_string(EINTR)},
      {EIO, EIO, "I/O error " + std::to_string(EIO)},
      {ENOSPC, ENOSPC, "I/O error " + std::to_string(ENOSPC)},
      {EROFS, EROFS, "I/O error " + std::to_string(EROFS)},
  };
  for (const auto& c : cases) {
    core::EInOutError e(c.err);
    EXPECT_EQ(std::string(e.what()), c.text) << "errno " << c.err;
    EXPECT_EQ(core::InOutErrorText(c.err), c.text) << "errno " << c.err;
    EXPECT_EQ(e.ErrorCode(), c.code) << "errno " << c.err;
  }
}

TEST(Errors, FixedTexts) {
  EXPECT_EQ(std::string(core::ERangeError().what()), "Range check error");
  EXPECT_EQ(std::string(core::EConvertError::NotAnInteger("x").what()),
            "'x' is not a valid integer value");
}

}  // namespace
