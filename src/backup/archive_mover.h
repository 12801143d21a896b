#pragma once
// Moving a finished archive from its BBS directory to the destination.
#include <cstdint>
#include <string>
#include <vector>

#include "dos/dos_services.h"

namespace keepsafe {

constexpr int MoveBlockSize = 16000;

// One block of a move: where it lands (1-based byte position) and how many bytes it holds.
struct MoveBlock {
    std::int64_t position = 1;
    std::int32_t length = 0;
    bool operator==(const MoveBlock& o) const { return position == o.position && length == o.length; }
};

// The blocks that copy a file of the given length: full blocks of MoveBlockSize, the last one
// shorter; none for an empty file.
std::vector<MoveBlock> MoveBlocks(std::int64_t length);

// The name the archive is written under before it is renamed over the final name: the final
// name with its last character replaced by '$' ("D:\SAVE\MAIN.KSA" -> "D:\SAVE\MAIN.KS$").
std::string TemporaryArchiveName(const std::string& finalName);

// What a finished archive must hold before it may replace an earlier one: a sound archive of the
// format with every file the archiver was handed.
struct ArchiveCheck {
    ArchiveFormat format = ArchiveFormat::Zip;
    SizedNames expected;
};

// Copies sourceName to destinationDirectory + destinationName in 16000-byte blocks through a
// new temporary file in the destination directory (mode 0600, never through a symbolic link; a
// stale one of an earlier run is removed first), flushes it, renames it over the final name,
// flushes the directory, then deletes the source. Failures are DosFailures.
//
// With a check, the flushed temporary is tested before the rename; a source that is missing or
// empty, or a copy that fails the test, is a failure naming the final name. Without one, a source
// that is empty or missing (the archiver left nothing) never replaces an earlier archive of that
// name: an existing final file is left as it is, a missing one is made empty.
// When the source and the final name are one file (however they are spelled), the archive stays
// where it is: nothing is copied, renamed or deleted.
// On a failure midway the temporary file is removed, the previous final file and the source
// stay as they were, and the failure goes on to the caller.
//
// How it gets there: when the source is on the destination's file system, the archive itself is
// flushed, made owner-only, tested and renamed into place (no copy, no delete); otherwise, or when
// asked to, by the block copy.
enum class MoveWay { RenameWhereItCan, AlwaysCopy };
void MoveArchive(DosServices& dos, const std::string& destinationDirectory, const std::string& sourceName,
                 const std::string& destinationName, const ArchiveCheck* check = nullptr,
                 MoveWay way = MoveWay::RenameWhereItCan);

}  // namespace keepsafe
