/*
 * Loops over write and read until the whole buffer is moved, and closes a written file without
 * losing the error that counts.
 */
#include "host/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace keepsafe {

bool WriteAll(int fd, const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t wrote = ::write(fd, bytes, size);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        // After 4 of 10 bytes, the next write starts at byte 4 with 6 to go.
        bytes += wrote;
        size -= static_cast<std::size_t>(wrote);
    }
    return true;
}

std::size_t ReadFully(int fd, void* data, std::size_t size) {
    char* bytes = static_cast<char*>(data);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, bytes + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        // End of file and failure both end here, so a short count alone does not tell them apart.
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

Outcome ClosedAfterWriting(int fd, bool written) {
    // Saved before close, which may change errno.
    const int writeError = written ? 0 : errno;
    if (::close(fd) != 0 && written)
        return SystemFailure(errno);
    if (!written)
        return SystemFailure(writeError);
    return Succeeded();
}

}  // namespace keepsafe
