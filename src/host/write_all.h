#pragma once
// Writing a whole buffer to a file descriptor and reading one whole, and the end of writing a new
// file.
#include <cstddef>

#include "host/result.h"

namespace keepsafe {

// Writes all size bytes to fd, going on after a short or interrupted write. False when a write
// fails (errno tells why) or writes nothing. Async-signal-safe, so a child may use it between
// fork and exec.
bool WriteAll(int fd, const void* data, std::size_t size);

// Reads up to size bytes from fd into data, going on after a short or interrupted read, until they
// are all there, the end of the file or a failure: the count read.
std::size_t ReadFully(int fd, void* data, std::size_t size);

// The end of writing to a new file: fd is closed, and the result is the first failure, the
// writing's (written false, errno telling why) or the close's.
Outcome ClosedAfterWriting(int fd, bool written);

}  // namespace keepsafe
