#pragma once
// Staging: tonight's archives put beside last night's under their temporary names, each tested
// where it stands. Within one file system the archive itself goes there by a rename; across file
// systems it is copied, 256000 bytes at a time. Only once all six stand tested does the swap
// (store/set_swap.h) rename them over last night's.
#include <cstddef>
#include <cstdint>
#include <string>

#include "archive/archive_check.h"
#include "host/host_path.h"
#include "host/result.h"

namespace keepsafe {

// What the copy reads and writes at a time.
constexpr std::size_t CopyBlockSize = 256000;

// The name tonight's archive has beside last night's until the whole set has passed: the final
// name with its last character replaced by '$' ("D:\SAVE\MAIN.KSA" -> "D:\SAVE\MAIN.KS$").
std::string TemporaryArchiveName(const std::string& finalName);
HostPath TemporaryArchivePath(const HostPath& final);

// The temporary of final's name removed, should one stand there: it is KeepSafe's own, left by a
// run that was broken off (a link itself goes, never what it leads to). A DosFailure naming final
// when it cannot be removed. The temporary's path.
HostPath ClearTemporaryArchive(const HostPath& final);

// Copies length bytes from the start of from to the start of to, CopyBlockSize bytes at a time; a
// source that ends early is a failure.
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

// PlaceCheckedArchive in two halves, for archives checked while other work goes on. The first
// (safe beside other threads: it reads, flushes the archive and makes it its owner's alone; it
// changes nothing at place) refuses an archive not made as PlaceCheckedArchive does and, where
// source and place's directory are on one file system, tests the archive where it was made: true.
// False across file systems, where the test is the copy's, made by PlaceCheckedArchive itself.
bool CheckArchiveWhereMade(const HostPath& source, const HostPath& place, const ArchiveCheck& demand,
                           const std::string& named);
// The second, after the first gave true: the archive renamed to place (across mounts of one file
// system, copied and tested there as PlaceCheckedArchive does).
void PlaceArchiveCheckedWhereMade(const HostPath& source, const HostPath& place, const ArchiveCheck& demand,
                                  const std::string& named);

}  // namespace keepsafe
