// The size that an FTP server announces when it opens a transfer, as in
// "150 Opening BINARY mode data connection for f.bin (5242880 bytes)." Pure.
#pragma once

#include <cstdint>
#include <string_view>

namespace fetch {

// The N of the first "(N bytes)" in `reply_line` ("bytes" in any case) that fits 64 bits, or 0
// when the line announces no such size. For the progress display, and to tell data that ends
// short of it.
uint64_t AnnouncedSize(std::string_view reply_line);

}  // namespace fetch
