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
#include "tests/fixtures/string_text_list.h"

namespace interop {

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
  fixtures::StringTextList current(url + "\n"), done, errors;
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
