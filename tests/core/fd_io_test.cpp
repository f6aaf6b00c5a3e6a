#include "core/fd_io.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "core/unique_fd.h"

namespace {

struct Pipe {
  Pipe() {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    read_end.Reset(fds[0]);
    write_end.Reset(fds[1]);
  }
  core::UniqueFd read_end;
  core::UniqueFd write_end;
};

std::atomic<int> g_interruptions{0};
void CountInterruption(int) {
  ++g_interruptions;
}

TEST(FdIo, WholeBuffersCrossAPipeSmallerThanThem) {
  Pipe pipe;
  std::string data(4 << 20, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 4099);
  std::string got(data.size() + 10, '\0');
  ssize_t got_size = -2;
  std::thread reader(
      [&] { got_size = core::ReadFull(pipe.read_end.Get(), got.data(), got.size()); });
  EXPECT_TRUE(core::WriteAll(pipe.write_end.Get(), data));
  pipe.write_end.Close();
  reader.join();
  ASSERT_EQ(got_size, static_cast<ssize_t>(data.size()));  // the end stops it short
  got.resize(data.size());
  EXPECT_TRUE(got == data);
}

TEST(FdIo, SignalsDuringABlockedReadDoNotEndIt) {
  struct sigaction interrupt {};
  interrupt.sa_handler = CountInterruption;  // no SA_RESTART: read(2) answers EINTR
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGUSR1, &interrupt, &before), 0);
  Pipe pipe;
  char got[6] = {};
  ssize_t got_size = -2;
  std::thread reader([&] { got_size = core::ReadFull(pipe.read_end.Get(), got, sizeof got); });
  const auto interrupt_a_while = [&] {
    for (int i = 0; i < 20; ++i) {
      ::pthread_kill(reader.native_handle(), SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  };
  interrupt_a_while();
  EXPECT_TRUE(core::WriteAll(pipe.write_end.Get(), "abc"));
  interrupt_a_while();
  EXPECT_TRUE(core::WriteAll(pipe.write_end.Get(), "def"));
  reader.join();
  ::sigaction(SIGUSR1, &before, nullptr);
  EXPECT_GT(g_interruptions.load(), 0);
  ASSERT_EQ(got_size, 6);
  EXPECT_EQ(std::string(got, sizeof got), "abcdef");
}

TEST(FdIo, ErrorsAnswerFalseOrMinusOneWithErrno) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &before), 0);
  Pipe pipe;
  pipe.read_end.Close();
  errno = 0;
  EXPECT_FALSE(core::WriteAll(pipe.write_end.Get(), "nobody reads"));
  EXPECT_EQ(errno, EPIPE);
  ::sigaction(SIGPIPE, &before, nullptr);

  char buf[4];
  errno = 0;
  EXPECT_EQ(core::ReadFull(pipe.read_end.Get(), buf, sizeof buf), -1);  // closed: -1
  EXPECT_EQ(errno, EBADF);
  EXPECT_TRUE(core::WriteAll(pipe.write_end.Get(), ""));  // nothing to write is done at once
}

}  // namespace
