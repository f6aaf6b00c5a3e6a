#include "fetch/body_pipe.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "net/socket_test_access.h"
#include "tests/fixtures/loopback.h"
#include "tests/fixtures/temp_dir.h"

namespace fetch {
namespace {

constexpr uint64_t kGiB = uint64_t{1} << 30;

// Each 8-byte word holds its own offset: a piece lost, doubled or moved shows at its place.
void FillPattern(std::vector<uint64_t>& words, uint64_t offset) {
  for (size_t i = 0; i < words.size(); ++i) words[i] = offset + i * sizeof(uint64_t);
}

// Where the file first differs from the pattern, or `size` when it matches throughout.
uint64_t FirstMismatch(int fd, uint64_t size) {
  void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (map == MAP_FAILED) return 0;
  const auto* words = static_cast<const uint64_t*>(map);
  uint64_t at = size;
  for (uint64_t i = 0; i < size / sizeof(uint64_t); ++i) {
    if (words[i] != i * sizeof(uint64_t)) {
      at = i * sizeof(uint64_t);
      break;
    }
  }
  munmap(map, size);
  return at;
}

TEST(BodyPipeTest, AGibibyteArrivesWholeInPiecesUpToThePipesSize) {
  net::Socket listener = fixtures::ListenOnLoopback(0, 1);
  const uint16_t port = fixtures::PortOf(listener);
  std::thread sender([port] {
    const int fd = fixtures::ConnectLoopback(port);
    std::vector<uint64_t> block(kPipeSize / sizeof(uint64_t));
    for (uint64_t sent = 0; fd >= 0 && sent < kGiB; sent += kPipeSize) {
      FillPattern(block, sent);
      if (!fixtures::SendAll(fd,
                             std::string(reinterpret_cast<const char*>(block.data()), kPipeSize)))
        break;
    }
    if (fd >= 0) close(fd);
  });
  net::Socket connection;
  for (int tries = 0; tries < 500 && !connection.IsOpen(); ++tries) {
    if (net::test_access::AcceptErrno(listener, connection) != 0) usleep(10 * 1000);
  }
  ASSERT_TRUE(connection.IsOpen());

  const fixtures::TempDir dir;
  ASSERT_EQ(chdir(dir.Path().c_str()), 0);
  LocalFile file;
  ASSERT_TRUE(file.Create(".", "body.bin"));
  BodyPipe pipe;
  EXPECT_EQ(pipe.PieceSize(), kPipeSize);
  net::ProgressLimit limit(net::Millis(30000));
  uint64_t received = 0;
  size_t largest = 0;
  for (size_t n; (n = pipe.MovePiece(connection, file, limit)) > 0;) {
    received += n;
    largest = std::max(largest, n);
  }
  ASSERT_TRUE(file.Commit());
  sender.join();
  EXPECT_EQ(received, kGiB);
  EXPECT_GT(largest, kMaxPiece) << "the pipe never held more than the old 64 KiB";
  EXPECT_LE(largest, kPipeSize);
  const int fd = open("body.bin", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(lseek(fd, 0, SEEK_END), static_cast<off_t>(kGiB));
  EXPECT_EQ(FirstMismatch(fd, kGiB), kGiB);
  close(fd);
  ASSERT_EQ(chdir("/"), 0);
}

// A caller's smaller cap holds: the body's end is never read past.
TEST(BodyPipeTest, APieceNeverExceedsWhatTheCallerAsks) {
  net::Socket listener = fixtures::ListenOnLoopback(0, 1);
  const int fd = fixtures::ConnectLoopback(fixtures::PortOf(listener));
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(fixtures::SendAll(fd, std::string(300000, 'b')));
  net::Socket connection;
  for (int tries = 0; tries < 500 && !connection.IsOpen(); ++tries) {
    if (net::test_access::AcceptErrno(listener, connection) != 0) usleep(10 * 1000);
  }
  ASSERT_TRUE(connection.IsOpen());
  usleep(50 * 1000);  // all of it waits in the socket
  const fixtures::TempDir dir;
  ASSERT_EQ(chdir(dir.Path().c_str()), 0);
  LocalFile file;
  ASSERT_TRUE(file.Create(".", "part.bin"));
  BodyPipe pipe;
  net::ProgressLimit limit(net::Millis(5000));
  EXPECT_EQ(pipe.MovePiece(connection, file, limit, 1000), 1000u);
  size_t moved = 1000;
  while (moved < 251000) {
    const size_t n = pipe.MovePiece(connection, file, limit, 251000 - moved);
    ASSERT_GT(n, 0u);
    moved += n;
  }
  ASSERT_TRUE(file.Commit());
  EXPECT_EQ(moved, 251000u);
  EXPECT_EQ(std::filesystem::file_size(dir / "part.bin"), 251000u);
  // The rest is still in the socket.
  char rest[65536];
  size_t left = 0;
  while (left < 49000) {
    const size_t n = connection.Read(rest, sizeof rest, net::Millis(2000));
    if (n == 0) break;
    left += n;
  }
  EXPECT_EQ(left, 49000u);
  close(fd);
  ASSERT_EQ(chdir("/"), 0);
}

}  // namespace
}  // namespace fetch
