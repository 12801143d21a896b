#pragma once
// CRC-32 and the unpacking at once of a deflated member small enough to hold whole, both through
// libdeflate; a member too big to hold streams through zlib instead (zip_data.cpp).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive/archive_file.h"

struct libdeflate_decompressor;

namespace keepsafe {

// The CRC-32 that ZIP and ARJ record, carried on over count more bytes; 0 to begin with (and the
// CRC-32 of no bytes).
std::uint32_t Crc32(std::uint32_t crc, const void* bytes, std::size_t count);

// Unpacks a member whole into a buffer of exactly its recorded size. One for each reader of an
// archive: its buffers grow to the largest member it held, never past WholeBound each, so that the
// readers of several archives checked side by side, four threads each, hold little; a larger member
// streams through zlib a piece at a time.
class WholeInflater {
  public:
    // The most bytes a member may unpack to, or be packed in, to be held whole.
    static constexpr std::uint64_t WholeBound = 128u << 10;

    WholeInflater();
    ~WholeInflater();
    WholeInflater(const WholeInflater&) = delete;
    WholeInflater& operator=(const WholeInflater&) = delete;

    // Whether a member of these sizes is held whole here.
    static bool Holds(std::uint64_t compressed, std::uint64_t size) {
        return compressed <= WholeBound && size <= WholeBound;
    }
    // True when the raw deflate stream in the compressed bytes at position unpacks to exactly
    // size bytes, whose CRC-32 is then crc. False for anything else (damaged data, bytes that are
    // not there, a member Holds refuses): the streaming reader then tells what is wrong.
    bool Unpack(ArchiveFile& file, std::uint64_t position, std::uint64_t compressed, std::uint64_t size,
                std::uint32_t& crc);

  private:
    // The compressed bytes, straight from the file's window when they lie in it, else gathered
    // into in_; nullptr when they are not all there.
    const unsigned char* Gather(ArchiveFile& file, std::uint64_t position, std::size_t compressed);

    libdeflate_decompressor* decompressor_;
    std::vector<unsigned char> in_;
    std::vector<unsigned char> out_;
};

}  // namespace keepsafe
