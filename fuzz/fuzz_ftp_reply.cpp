// Server replies cut into pieces whose sizes the input chooses, and the size each announces.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fetch/ftp_announced_size.h"
#include "fetch/ftp_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = data[0] % 32 + 1;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  fetch::FtpReplyReader reader;
  fetch::FtpReply reply;
  for (size_t at = 0; at < bytes.size(); at += piece) {
    reader.Feed(bytes.substr(at, piece));
    for (;;) {
      auto result = reader.Next(reply);
      if (result != fetch::FtpReplyReader::Result::kReply) break;
      if (reply.code < 0 || reply.code > 999 || reply.line.empty() || reply.line.back() != '\n')
        abort();
      const uint64_t size = fetch::AnnouncedSize(reply.line);
      if (size != 0 && reply.line.find(std::to_string(size) + " ") == std::string::npos) abort();
    }
  }
  return 0;
}
