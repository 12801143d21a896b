/*
 * Runs a file's bytes through Crc32 piece by piece, each call carrying on from the value of the
 * last.
 */
#include "archive/file_crc.h"

#include "archive/archive_file.h"
#include "archive/inflate.h"

namespace keepsafe {

Result<std::uint32_t> FileCrc32(const HostPath& path) {
    constexpr std::size_t Piece = 256 * 1024;
    ArchiveFile file(path, Piece);
    if (!file.IsOpen())
        return SystemFailure(file.Error());
    std::uint32_t crc = Crc32(0, nullptr, 0);
    for (std::uint64_t at = 0; at < file.Size();) {
        std::size_t got = 0;
        const unsigned char* bytes = file.ReadSome(at, Piece, got);
        // No bytes before Size() means a read error or a file that shrank; without this the loop
        // would never advance.
        if (got == 0)
            return Failure{"it ended before its length"};
        crc = Crc32(crc, bytes, got);
        at += got;
    }
    return crc;
}

}  // namespace keepsafe
