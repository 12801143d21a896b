// Tests every member of an ARJ archive with the in-process decoder and prints the time taken:
// arj_decoding_bench ARCHIVE. bench/arj_decoding_bench.sh builds it and compares with arj t.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "dos/programs/arj_decoding.h"

namespace {

// Walks the archive front to back in one pass, holding one header at a time. Each round reads a
// mark and size, the header, and any extended headers, which leaves the file at the member's
// packed data for the decoder to pull. The stored CRC then decides whether the member counts as
// sound.
std::uint32_t Little(const unsigned char* bytes, int count) {
    std::uint32_t value = 0;
    // Starts from the last byte so that the first ends up lowest: 60 EA gives 0xEA60.
    for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[i];
    return value;
}

bool ReadExactly(std::FILE* file, unsigned char* into, std::size_t count) {
    return std::fread(into, 1, count, file) == count;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s ARCHIVE\n", argv[0]);
        return 2;
    }
    std::FILE* file = std::fopen(argv[1], "rb");
    if (file == nullptr) {
        std::perror(argv[1]);
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    int members = 0, sound = 0;
    std::uint64_t bytes = 0;
    std::vector<unsigned char> header(2600);
    for (bool mainHeader = true;; mainHeader = false) {
        unsigned char mark[4];
        if (!ReadExactly(file, mark, 4) || Little(mark, 2) != 0xEA60u) {
            std::fprintf(stderr, "no header\n");
            return 1;
        }
        const std::uint32_t size = Little(mark + 2, 2);
        // A header size of zero marks the end of the archive, the only way out of the loop that
        // reaches the totals.
        if (size == 0)
            break;
        if (size > header.size() || !ReadExactly(file, header.data(), size + 4))
            return 1;
        for (;;) {
            unsigned char length[2];
            if (!ReadExactly(file, length, 2))
                return 1;
            if (Little(length, 2) == 0)
                break;
            // The length leaves out the four CRC bytes that follow, so a length of 10 skips 14.
            std::fseek(file, static_cast<long>(Little(length, 2)) + 4, SEEK_CUR);
        }
        // The archive's own header comes first and has no packed data behind it.
        if (mainHeader)
            continue;
        const int method = header[5];
        const std::uint32_t compressed = Little(&header[12], 4), original = Little(&header[16], 4),
                            expected = Little(&header[20], 4);
        std::uint32_t crc = 0;
        std::string reason;
        // The next round looks for its mark wherever this call leaves the file, so the decoder
        // must take exactly the compressed bytes.
        const bool ok = keepsafe::DecodeArjMember(
            method, compressed, original,
            [file](unsigned char* into, std::size_t most) { return std::fread(into, 1, most, file); }, crc,
            reason);
        ++members;
        // Counts the size the header states, even for a member that fails.
        bytes += original;
        if (ok && crc == expected)
            ++sound;
        else
            std::fprintf(stderr, "%s: %s\n", reinterpret_cast<const char*>(&header[header[0]]),
                         ok ? "CRC differs" : reason.c_str());
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%d members, %d sound, %.1f MB decoded in %.3f s (%.0f MB/s)\n", members, sound, bytes / 1e6,
                seconds, bytes / 1e6 / seconds);
    return sound == members ? 0 : 1;
}
