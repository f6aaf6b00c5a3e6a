#include "tests/interop/ftp_peer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "fetch/ftp_client.h"
#include "fetch/http_client.h"
#include "queue/scheduler.h"
#include "queue/text_list.h"
#include "tests/fetch/ftp_test_support.h"
#include "tests/fixtures/loopback.h"

namespace interop {

ServerProcess::ServerProcess(const std::vector<std::string>& argv, const std::string& log) {
  pid_ = ::fork();
  if (pid_ == 0) {
    ::setpgid(0, 0);
    int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  if (pid_ > 0) ::setpgid(pid_, pid_);  // either side may win the race
}

ServerProcess::~ServerProcess() {
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGTERM);
  for (int i = 0; i < 200; ++i) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(-pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

bool ServerProcess::Running() const {
  return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0;
}

bool ServerProcess::WaitListening(uint16_t port) const {
  for (int i = 0; i < 100 && Running(); ++i) {
    if (fixtures::LoopbackAccepts(port)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::string RandomFile() {
  std::mt19937 gen(20240611);
  std::string s(5 * 1024 * 1024, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xff);
  return s;
}

ServedFolder::ServedFolder(const std::string& content) {
  ::chmod(dir.Path().c_str(), 0755);
  dir.Write("big.bin", content);
  ::chmod((dir.Path() / "big.bin").c_str(), 0644);
}

QueueResult FetchThroughQueue(const std::string& url, uint16_t port) {
  ftptest::InTempDir downloads;
  queue::StringTextList current(url + "\n"), done, errors;
  fetch::HttpClient http;
  fetch::FtpClient ftp;
  ftp.Port = port;
  ftp.TimeOut = std::chrono::milliseconds(5000);
  queue::Scheduler scheduler(current, done, errors, http, ftp);
  scheduler.Timer1Timer();
  QueueResult result;
  result.done = done.Text();
  result.errors = errors.Text();
  const std::string name = url.substr(url.rfind('/') + 1);
  result.file_made = downloads.Exists(name);
  if (result.file_made) result.file = downloads.Read(name);
  return result;
}

void FetchAndCompare(uint16_t port, const std::string& want, const std::string& url) {
  QueueResult got = FetchThroughQueue(url, port);
  EXPECT_EQ(got.errors, "");
  EXPECT_EQ(got.done, url + "\n");
  EXPECT_EQ(got.file.size(), want.size());
  EXPECT_TRUE(got.file == want) << "the file differs from what the server sent";
}

}  // namespace interop
