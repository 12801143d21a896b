#pragma once
// A finished archive read at given positions, through a window of it, so that the many small
// headers of a large archive cost few reads and its data streams through a buffer of fixed size.
// Every position and length comes from the archive itself, which is outside input: each read is
// held to the file's own size before anything is added to a position.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/host_path.h"

namespace keepsafe {

class ArchiveFile {
  public:
    // Opened for reading without waiting (a FIFO never hangs us) and never through a symbolic link;
    // anything but a regular file is refused. windowSize bytes are read at a time.
    explicit ArchiveFile(const HostPath& path, std::size_t windowSize = 64 * 1024);
    // A reader of a file already open as held (a restore holds its archive open from its test to
    // the end of its step): the very file, never the path again; held stays the caller's.
    ArchiveFile(int held, std::size_t windowSize);
    // A second reader of the very file another has open (never the path again, which may lead
    // elsewhere by now), with a window of its own: one for each thread that reads the file.
    ArchiveFile(const ArchiveFile& same, std::size_t windowSize);
    ~ArchiveFile();
    ArchiveFile(const ArchiveFile&) = delete;
    ArchiveFile& operator=(const ArchiveFile&) = delete;
    // False, with Error() the errno (EINVAL for a name that is not a regular file), when not open.
    bool IsOpen() const { return fd_ >= 0; }
    int Error() const { return error_; }
    std::uint64_t Size() const { return size_; }
    // Whether count bytes from position lie inside the file.
    bool Holds(std::uint64_t position, std::uint64_t count) const {
        return position <= size_ && count <= size_ - position;
    }
    // Exactly count bytes at position, or false (past the end, or a read error).
    bool ReadAt(std::uint64_t position, std::size_t count, std::string& bytes);
    // Up to most bytes at position, from the window: where they start, their count in got (0 at the
    // end of the file or on a read error). Valid until the next read.
    const unsigned char* ReadSome(std::uint64_t position, std::size_t most, std::size_t& got);

  private:
    bool Fill(std::uint64_t position, std::size_t length);

    int fd_ = -1;
    int error_ = 0;
    std::uint64_t size_ = 0;
    std::size_t windowSize_;
    std::string window_;
    std::uint64_t windowStart_ = 0;
};

// The little-endian number of length bytes (at most 8) at bytes[at]; 0 for bytes that are not there.
std::uint64_t Little(std::string_view bytes, std::size_t at, int length);

}  // namespace keepsafe
