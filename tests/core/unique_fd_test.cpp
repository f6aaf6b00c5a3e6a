#include "core/unique_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace {

bool IsOpen(int fd) {
  return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

int NewDescriptor() {
  return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

TEST(UniqueFd, ClosesWhatItOwnsAndNothingElse) {
  const int a = NewDescriptor();
  const int b = NewDescriptor();
  {
    core::UniqueFd owner(a);
    owner.Reset(b);
    EXPECT_FALSE(IsOpen(a));
    EXPECT_TRUE(IsOpen(b));
    core::UniqueFd moved = std::move(owner);
    EXPECT_FALSE(owner.Valid());
    EXPECT_EQ(moved.Get(), b);
  }
  EXPECT_FALSE(IsOpen(b));

  const int c = NewDescriptor();
  {
    core::UniqueFd owner(c);
    EXPECT_EQ(owner.Release(), c);
    EXPECT_EQ(owner.Get(), -1);
  }
  EXPECT_TRUE(IsOpen(c));
  ::close(c);
}

TEST(UniqueFd, CloseReportsTheErrorOfClose) {
  core::UniqueFd owner(NewDescriptor());
  EXPECT_TRUE(owner.Close());
  EXPECT_FALSE(owner.Valid());
  EXPECT_TRUE(owner.Close());  // nothing left to close

  const int gone = NewDescriptor();
  ::close(gone);
  core::UniqueFd stale(gone);
  EXPECT_FALSE(stale.Close());
  EXPECT_EQ(stale.Get(), -1);
}

}  // namespace
