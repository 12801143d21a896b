#pragma once
// Putting a finished archive where it is to stand, tested: within one file system the archive
// itself goes there by a rename; across file systems it is copied in 16000-byte blocks.
#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_check.h"
#include "host/host_path.h"
#include "host/result.h"

namespace keepsafe {

constexpr int MoveBlockSize = 16000;

// One block of a copy: where it lands (1-based byte position) and how many bytes it holds.
struct MoveBlock {
    std::int64_t position = 1;
    std::int32_t length = 0;
    bool operator==(const MoveBlock& o) const { return position == o.position && length == o.length; }
};

// The blocks that copy a file of the given length: full blocks of MoveBlockSize, the last one
// shorter; none for an empty file.
std::vector<MoveBlock> MoveBlocks(std::int64_t length);

// The name tonight's archive has beside last night's until the whole set has passed: the final
// name with its last character replaced by '$' ("D:\SAVE\MAIN.KSA" -> "D:\SAVE\MAIN.KS$").
std::string TemporaryArchiveName(const std::string& finalName);
HostPath TemporaryArchivePath(const HostPath& final);

// Copies length bytes from the start of from to the start of to, block after block of
// MoveBlockSize, sixteen blocks to a read; a source that ends early is a failure.
Outcome CopyInBlocks(int from, int to, std::uint64_t length);

// Puts the archive made at source at place, which must not exist (a stale one is the caller's to
// remove first). Within one file system the archive is flushed, made its owner's alone, tested
// where it was made and renamed to place; across file systems it is copied to place (a new file,
// its owner's alone, never through a link), flushed, tested, and only then is the source deleted.
// Either way place's directory is flushed. A source that is missing or empty, a copy that fails,
// or an archive that fails its test is a DosFailure naming the archive as named (its final name as
// the sysop gave it); nothing is then left at place, and the source stays where it was.
void PlaceCheckedArchive(const HostPath& source, const HostPath& place, const ArchiveCheck& demand,
                         const std::string& named);

}  // namespace keepsafe
