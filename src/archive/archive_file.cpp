/*
 * Reads a regular file at any position through a buffer kept in memory, the window. Each
 * constructor ends with either an open descriptor and a size that then stays fixed, or no
 * descriptor and an errno. ReadAt and ReadSome answer from the window where they can and otherwise
 * have Fill replace it, so one object must not be read by two threads at once. Little turns bytes
 * read this way into numbers.
 */
#include "archive/archive_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace keepsafe {

ArchiveFile::ArchiveFile(const HostPath& path, std::size_t windowSize) : windowSize_(windowSize) {
    fd_ = ::open(path.CStr(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd_ < 0) {
        error_ = errno;
        return;
    }
    struct stat st {};
    // The type is asked of the open descriptor, not of the path, so it is that of the file the
    // reads will use.
    if (::fstat(fd_, &st) != 0)
        error_ = errno;
    else if (!S_ISREG(st.st_mode))
        error_ = EINVAL;
    if (error_ != 0) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    size_ = static_cast<std::uint64_t>(st.st_size);
}

ArchiveFile::ArchiveFile(int held, std::size_t windowSize) : windowSize_(windowSize) {
    fd_ = held < 0 ? -1 : ::fcntl(held, F_DUPFD_CLOEXEC, 0);
    struct stat st {};
    if (fd_ < 0)
        error_ = held < 0 ? EBADF : errno;
    else if (::fstat(fd_, &st) != 0)
        error_ = errno;
    else if (!S_ISREG(st.st_mode))
        error_ = EINVAL;
    if (error_ != 0) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        return;
    }
    size_ = static_cast<std::uint64_t>(st.st_size);
}

ArchiveFile::ArchiveFile(const ArchiveFile& same, std::size_t windowSize)
    : error_(same.error_), size_(same.size_), windowSize_(windowSize) {
    if (same.fd_ < 0)
        return;
    // The duplicate shares its file offset with the original, but Fill reads with pread, which
    // neither uses nor moves it.
    fd_ = ::fcntl(same.fd_, F_DUPFD_CLOEXEC, 0);
    if (fd_ < 0)
        error_ = errno;
}

ArchiveFile::~ArchiveFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool ArchiveFile::ReadAt(std::uint64_t position, std::size_t count, std::string& bytes) {
    if (fd_ < 0 || !Holds(position, count))
        return false;
    // Subtracting rather than adding keeps large positions from wrapping. With 100 bytes kept from
    // 1000, 20 bytes at 1080 come from the window, while 21 need a refill.
    const bool inWindow = position >= windowStart_ && position - windowStart_ <= window_.size() &&
                          count <= window_.size() - (position - windowStart_);
    if (!inWindow && !Fill(position, std::max(count, windowSize_)))
        return false;
    const std::size_t offset = static_cast<std::size_t>(position - windowStart_);
    if (count > window_.size() - offset)
        return false;  // the file ended early: it shrank while it was read
    bytes.assign(window_, offset, count);
    return true;
}

const unsigned char* ArchiveFile::ReadSome(std::uint64_t position, std::size_t most, std::size_t& got) {
    got = 0;
    if (fd_ < 0 || position >= size_)
        return nullptr;
    // Strictly less, unlike in ReadAt: at the window's very end there is no byte to hand out, so
    // it is refilled.
    const bool inWindow = position >= windowStart_ && position - windowStart_ < window_.size();
    if (!inWindow && !Fill(position, windowSize_))
        return nullptr;
    const std::size_t offset = static_cast<std::size_t>(position - windowStart_);
    if (offset >= window_.size())
        return nullptr;
    got = std::min(most, window_.size() - offset);
    return reinterpret_cast<const unsigned char*>(window_.data()) + offset;
}

bool ArchiveFile::Fill(std::uint64_t position, std::size_t length) {
    // Both callers have checked that position is not past size_; otherwise this subtraction would
    // wrap.
    length = static_cast<std::size_t>(std::min<std::uint64_t>(length, size_ - position));
    window_.resize(length);
    std::size_t got = 0;
    while (got < length) {
        const ssize_t n = ::pread(fd_, &window_[got], length - got, static_cast<off_t>(position + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Emptied so that a half-filled window is not taken for the bytes at the old
            // windowStart_.
            window_.clear();
            return false;
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    window_.resize(got);
    windowStart_ = position;
    return true;
}

std::uint64_t Little(std::string_view bytes, std::size_t at, int length) {
    if (at > bytes.size() || static_cast<std::size_t>(length) > bytes.size() - at)
        return 0;
    std::uint64_t value = 0;
    // From the last byte to the first: 0x34 0x12 gives 0x12, then 0x1234.
    for (int i = length - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

}  // namespace keepsafe
