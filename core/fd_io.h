// Blocking reads and writes on a descriptor that go on after EINTR and after short counts, so
// that a signal or a pipe's size never cuts a record, a key or a file in two.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string_view>

namespace core {

// Writes all of `data`; false on an error, with errno telling it (ENOSPC when write took
// nothing).
bool WriteAll(int fd, std::string_view data);

// Reads until `size` bytes came or the end of the input: how many came, or -1 on an error
// (errno tells it; what came before is in `buf`).
ssize_t ReadFull(int fd, void* buf, size_t size);

// One read, tried again after EINTR: what read(2) answers.
ssize_t ReadSome(int fd, void* buf, size_t size);

}  // namespace core
