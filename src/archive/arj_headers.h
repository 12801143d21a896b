#pragma once
// An ARJ archive's headers: the main header, then one local header per member, each with its
// extended headers, read one after another. Every length is held to the archive's size.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "archive/archive_file.h"
#include "host/result.h"

namespace keepsafe {

// A member as its ARJ header records it.
struct ArjMember {
    std::string name;        // as stored, with the path it was given, if any
    std::string fileName;    // the part of it that names the file (arj's own mark of where it begins)
    std::uint64_t size = 0;  // its original length
    std::uint64_t compressedSize = 0;
    std::uint32_t crc = 0;  // of the original file
    int method = 0;
    int flags = 0;     // bit 0: encrypted, bit 2: continued in the next volume, bit 3: from the one before
    int fileType = 0;  // 0 binary, 1 text, 3 a directory
    bool IsFile() const { return fileType == 0 || fileType == 1; }
};

// arj 3.10 never finishes on a name beginning with a dot: an ARJ backup leaves the dot-files out,
// and is not held to them.
bool ArjLeavesOut(std::string_view name);

// Whether the file begins as an ARJ archive does (its first header's id).
bool StartsLikeArj(ArchiveFile& file);

// Whether its main header says it is one volume of several (arj a -v).
bool ArjIsVolume(ArchiveFile& file);
// Whether the member is cut at a volume's end or begins in the volume before.
inline bool ArjSpansVolumes(const ArjMember& member) {
    return (member.flags & 0x0C) != 0;
}

// Each member of the archive, handed to each as its headers are read; the number of members; a
// failure naming what is wrong when the archive is not a sound ARJ archive.
Result<std::uint64_t> ForEachArjMember(ArchiveFile& file, const std::function<void(ArjMember&&)>& each);

}  // namespace keepsafe
