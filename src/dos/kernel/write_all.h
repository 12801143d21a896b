#pragma once
// Writing a whole buffer to a file descriptor.
#include <cstddef>

namespace keepsafe {

// Writes all size bytes to fd, going on after a short or interrupted write. False when a write
// fails (errno tells why) or writes nothing. Async-signal-safe, so a child may use it between
// fork and exec.
bool WriteAll(int fd, const void* data, std::size_t size);

}  // namespace keepsafe
