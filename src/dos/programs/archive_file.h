#pragma once
// An archive file read at given positions, through a window of it, so that the many small headers
// of a large archive cost few reads and its data streams through a buffer of fixed size.
#include <cstddef>
#include <cstdint>
#include <string>

namespace keepsafe {

class ArchiveFile {
  public:
    // Opened for reading, never through a symbolic link; windowSize bytes are read at a time.
    explicit ArchiveFile(const std::string& hostPath, std::size_t windowSize = 64 * 1024);
    ~ArchiveFile();
    ArchiveFile(const ArchiveFile&) = delete;
    ArchiveFile& operator=(const ArchiveFile&) = delete;
    bool IsOpen() const { return fd_ >= 0; }
    std::uint64_t Size() const;
    // Exactly count bytes at position, or false.
    bool ReadAt(std::uint64_t position, std::size_t count, std::string& bytes);
    // Up to most bytes at position, from the window: where they start, their count in got (0 at the
    // end of the file or on a read error). Valid until the next read.
    const unsigned char* ReadSome(std::uint64_t position, std::size_t most, std::size_t& got);

  private:
    // As much of length bytes from position as the file holds.
    bool Fill(std::uint64_t position, std::size_t length);

    int fd_;
    std::size_t windowSize_;
    std::string window_;
    std::uint64_t windowStart_ = 0;
};

// The little-endian number of length bytes (at most 8) at bytes[at].
std::uint64_t Little(const std::string& bytes, std::size_t at, int length);

}  // namespace keepsafe
