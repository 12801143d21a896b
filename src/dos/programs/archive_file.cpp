/*
 * Serves reads at any position of a host file from one buffered window, which Fill reloads with
 * pread when a request falls outside it. ReadAt and ReadSome share that window, so a call to
 * either can invalidate a pointer ReadSome gave out earlier. Little turns bytes such as ReadAt
 * copies out into numbers.
 */
#include "dos/programs/archive_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace keepsafe {

ArchiveFile::ArchiveFile(const std::string& hostPath, std::size_t windowSize)
    : fd_(::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)), windowSize_(windowSize) {}

ArchiveFile::~ArchiveFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

std::uint64_t ArchiveFile::Size() const {
    struct stat st {};
    return ::fstat(fd_, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

bool ArchiveFile::ReadAt(std::uint64_t position, std::size_t count, std::string& bytes) {
    if (position < windowStart_ || position + count > windowStart_ + window_.size()) {
        // A request across the window's end reloads from its own start: with bytes 0 to 65535
        // held, 30 bytes at 65530 refill from 65530. A count above windowSize_ enlarges the window
        // for that read.
        if (!Fill(position, std::max(count, windowSize_)))
            return false;
    }
    // Fill also succeeds when the file ends early, leaving a shorter window, so the range is
    // tested again.
    if (position + count > windowStart_ + window_.size())
        return false;
    bytes.assign(window_, static_cast<std::size_t>(position - windowStart_), count);
    return true;
}

const unsigned char* ArchiveFile::ReadSome(std::uint64_t position, std::size_t most, std::size_t& got) {
    got = 0;
    if (position < windowStart_ || position >= windowStart_ + window_.size()) {
        if (!Fill(position, windowSize_))
            return nullptr;
    }
    const std::size_t offset = static_cast<std::size_t>(position - windowStart_);
    // At or past the end of the file the window is empty and got is 0, with a pointer that is not
    // null; nullptr means the read failed.
    got = std::min(most, window_.size() - offset);
    return reinterpret_cast<const unsigned char*>(window_.data()) + offset;
}

bool ArchiveFile::Fill(std::uint64_t position, std::size_t length) {
    window_.resize(length);
    std::size_t got = 0;
    while (got < length) {
        const ssize_t n = ::pread(fd_, &window_[got], length - got, static_cast<off_t>(position + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // The old bytes may be partly overwritten while windowStart_ still gives their
            // position; an empty window forces the next read to refill.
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

std::uint64_t Little(const std::string& bytes, std::size_t at, int length) {
    std::uint64_t value = 0;
    // Starts at the highest byte: 34 12 (hex) gives 0x12, then 0x1234. The cast keeps bytes from
    // 0x80 up from being sign-extended.
    for (int i = length - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

}  // namespace keepsafe
