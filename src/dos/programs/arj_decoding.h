#pragma once
// Decoding of one ARJ member's compressed data in this process, so that an archive can be tested
// without running arj: the decoded bytes are counted and their CRC-32 computed, never kept.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace keepsafe {

// Where the compressed bytes of one member come from: up to `most` bytes into `into`, the count
// given (0 at the end of the member's data or on a read error).
using CompressedBytes = std::function<std::size_t(unsigned char* into, std::size_t most)>;

// Decodes one member's data as ARJ packed it with `method` (0 stored; 1 to 3 the LZ77 and static
// Huffman methods; 4 the fastest one, LZ77 with unary-prefixed lengths and positions), reading
// compressedSize bytes through `read` and never more, and gives the CRC-32 (zlib's crc32) of the
// originalSize decoded bytes in `crc`. On success every one of the compressedSize bytes has been
// read. False, with `reason` in a few words, when the stream is not sound or cannot be decoded; it
// may then stop reading early. Memory is fixed (a 64 KB window and the code tables), whatever the
// sizes, and it always ends, whatever the bytes.
bool DecodeArjMember(int method, std::uint64_t compressedSize, std::uint64_t originalSize,
                     const CompressedBytes& read, std::uint32_t& crc, std::string& reason);

// Whether DecodeArjMember can do the method.
bool ArjMethodDecodable(int method);

}  // namespace keepsafe
