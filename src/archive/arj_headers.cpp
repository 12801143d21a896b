/*
 * Walks an ARJ archive from its first byte, header by header. ForEachArjMember checks a basic
 * header's CRC before it uses the fields, steps over extended headers and packed data, and hands
 * members to the callback in stored order until a header size of 0 ends the walk. StartsLikeArj
 * and ArjIsVolume look at the first bytes alone and check no CRC.
 */
#include "archive/arj_headers.h"

#include "archive/inflate.h"

namespace keepsafe {

namespace {

// At least 30 bytes puts the fixed fields read below, the last of them at 24 and 25, inside the
// header.
constexpr std::size_t SmallestHeader = 30;
constexpr std::size_t LargestHeader = 2600;  // arj's own bound on a basic header
constexpr std::size_t FileSpecPosition = 24;

bool HeaderCrcHolds(const std::string& header, std::uint32_t recorded) {
    return Crc32(0, header.data(), header.size()) == recorded;
}

}  // namespace

bool ArjLeavesOut(std::string_view name) {
    return !name.empty() && name[0] == '.';
}

bool StartsLikeArj(ArchiveFile& file) {
    std::string start;
    return file.IsOpen() && file.ReadAt(0, 2, start) && static_cast<unsigned char>(start[0]) == 0x60 &&
           static_cast<unsigned char>(start[1]) == 0xEA;
}

bool ArjIsVolume(ArchiveFile& file) {
    constexpr int VolumeFlag = 0x04;
    std::string start;
    // Byte 8 is the header's own byte 4, after two bytes of id and two of size: the same place as
    // a member's flags.
    return StartsLikeArj(file) && file.ReadAt(0, 9, start) &&
           (static_cast<unsigned char>(start[8]) & VolumeFlag) != 0;
}

// Members are handed over as they are met, so the callback may have run many times before a
// failure is returned.
Result<std::uint64_t> ForEachArjMember(ArchiveFile& file, const std::function<void(ArjMember&&)>& each) {
    std::uint64_t at = 0;
    std::uint64_t members = 0;
    bool mainHeader = true;
    for (;;) {
        std::string start;
        if (!file.ReadAt(at, 4, start) || static_cast<unsigned char>(start[0]) != 0x60 ||
            static_cast<unsigned char>(start[1]) != 0xEA)
            return Failure{mainHeader ? "it is not an ARJ archive" : "its headers are damaged"};
        const std::size_t headerSize = static_cast<std::size_t>(Little(start, 2, 2));
        at += 4;
        if (headerSize == 0) {
            if (mainHeader)
                return Failure{"it is not an ARJ archive"};
            return members;  // the end of the archive
        }
        std::string header, crc;
        if (headerSize < SmallestHeader || headerSize > LargestHeader ||
            !file.ReadAt(at, headerSize, header) || !file.ReadAt(at + headerSize, 4, crc) ||
            !HeaderCrcHolds(header, static_cast<std::uint32_t>(Little(crc, 0, 4))))
            return Failure{"its headers are damaged"};
        at += headerSize + 4;
        // Extended headers: a length, the bytes and their CRC, until a length of 0.
        for (;;) {
            std::string length;
            if (!file.ReadAt(at, 2, length))
                return Failure{"its headers are damaged"};
            const std::uint64_t extended = Little(length, 0, 2);
            at += 2;
            if (extended == 0)
                break;
            // The 4 is for the CRC, which is stepped over with the bytes: a length of 10 moves at
            // by 14.
            if (!file.Holds(at, extended + 4))
                return Failure{"its headers are damaged"};
            at += extended + 4;
        }
        if (mainHeader) {
            mainHeader = false;
            continue;
        }
        const std::size_t firstSize = static_cast<unsigned char>(header[0]);
        if (firstSize < SmallestHeader || firstSize > header.size())
            return Failure{"its headers are damaged"};
        ArjMember member;
        member.flags = static_cast<unsigned char>(header[4]);
        member.method = static_cast<unsigned char>(header[5]);
        member.fileType = static_cast<unsigned char>(header[6]);
        member.compressedSize = Little(header, 12, 4);
        member.size = Little(header, 16, 4);
        member.crc = static_cast<std::uint32_t>(Little(header, 20, 4));
        const std::size_t nameEnd = header.find('\0', firstSize);
        member.name =
            header.substr(firstSize, nameEnd == std::string::npos ? std::string::npos : nameEnd - firstSize);
        // For "DIR/USERS.DAT" a mark of 4 gives "USERS.DAT"; a mark past the end of the name
        // leaves the whole name.
        const std::size_t fileSpec = static_cast<std::size_t>(Little(header, FileSpecPosition, 2));
        member.fileName = fileSpec <= member.name.size() ? member.name.substr(fileSpec) : member.name;
        // Checked before at moves and before the callback, so a member handed on has its packed
        // data wholly inside the file.
        if (!file.Holds(at, member.compressedSize))
            return Failure{"it ends inside " + member.name};
        at += member.compressedSize;
        ++members;
        each(std::move(member));
    }
}

}  // namespace keepsafe
