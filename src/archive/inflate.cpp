/*
 * Computes CRC-32s and inflates small deflated members in a single call. Unpack checks the sizes,
 * has Gather supply the input as one contiguous run, and inflates it into out_. Both buffers are
 * reused from member to member, so one object serves one thread at a time.
 */
#include "archive/inflate.h"

#include <libdeflate.h>

#include <cstring>

namespace keepsafe {

std::uint32_t Crc32(std::uint32_t crc, const void* bytes, std::size_t count) {
    return static_cast<std::uint32_t>(::libdeflate_crc32(crc, bytes, count));
}

// A failed allocation leaves nullptr, which makes Unpack return false for every member.
WholeInflater::WholeInflater() : decompressor_(::libdeflate_alloc_decompressor()) {}

WholeInflater::~WholeInflater() {
    if (decompressor_ != nullptr)
        ::libdeflate_free_decompressor(decompressor_);
}

const unsigned char* WholeInflater::Gather(ArchiveFile& file, std::uint64_t position,
                                           std::size_t compressed) {
    std::size_t got = 0;
    const unsigned char* bytes = file.ReadSome(position, compressed, got);
    if (got == compressed)
        return bytes;
    in_.resize(compressed);
    // With compressed 100000 and a first read of 65536, the loop copies those at 0, then asks for
    // the remaining 34464 at position + 65536.
    for (std::size_t have = 0;;) {
        if (got == 0)
            return nullptr;
        std::memcpy(in_.data() + have, bytes, got);
        have += got;
        if (have == compressed)
            return in_.data();
        bytes = file.ReadSome(position + have, compressed - have, got);
    }
}

bool WholeInflater::Unpack(ArchiveFile& file, std::uint64_t position, std::uint64_t compressed,
                           std::uint64_t size, std::uint32_t& crc) {
    // Checked before the casts and resizes below: both sizes are then at most 131072.
    if (decompressor_ == nullptr || !Holds(compressed, size))
        return false;
    const unsigned char* in = Gather(file, position, static_cast<std::size_t>(compressed));
    if (in == nullptr)
        return false;
    // Only grows, so out_ may be longer than this member; the calls below pass size, not
    // out_.size().
    if (out_.size() < size)
        out_.resize(static_cast<std::size_t>(size));
    // A stream that makes fewer bytes than the buffer holds is refused (LIBDEFLATE_SHORT_OUTPUT),
    // and one that would make more runs out of room (LIBDEFLATE_INSUFFICIENT_SPACE).
    if (::libdeflate_deflate_decompress(decompressor_, in, static_cast<std::size_t>(compressed), out_.data(),
                                        static_cast<std::size_t>(size), nullptr) != LIBDEFLATE_SUCCESS)
        return false;
    crc = Crc32(0, out_.data(), static_cast<std::size_t>(size));
    return true;
}

}  // namespace keepsafe
