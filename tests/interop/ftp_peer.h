// What the interop suites need to run a real FTP server and fetch from it through the queue.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/fixtures/server_process.h"
#include "tests/fixtures/temp_dir.h"

namespace interop {

using fixtures::ServerProcess;

// 5 MiB of reproducible random bytes, line feeds and CR LF pairs among them: what a server
// that sends in ASCII type would change.
std::string RandomFile();

// A folder that the server's unprivileged user can read, holding big.bin with `content`.
struct ServedFolder {
  explicit ServedFolder(const std::string& content);
  fixtures::TempDir dir;
};

// What one URL came to when the queue fetched it with a client on `port`.
struct QueueResult {
  std::string done, errors;  // the two lists' text
  bool file_made = false;    // the URL's file exists in the download folder
  std::string file;          // its content
};
QueueResult FetchThroughQueue(const std::string& url, uint16_t port);

// Fetches `url` (of big.bin) and checks that it is done and its file equals `want`.
void FetchAndCompare(uint16_t port, const std::string& want,
                     const std::string& url = "ftp://127.0.0.1/big.bin");

}  // namespace interop
