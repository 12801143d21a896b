#pragma once
// Testing a finished archive before it replaces an earlier one: the archiver's own test (unzip -t,
// arj t) and the members it holds against the files that were handed to the archiver.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dos/kernel/name_list.h"
#include "dos/shell/command_session.h"

namespace keepsafe {

enum class ArchiveFormat { Zip, Arj };

struct ArchivedFile {
    std::string name;        // as stored: the file's own name, without a directory
    std::uint64_t size = 0;  // its length in bytes
    bool operator==(const ArchivedFile& o) const { return name == o.name && size == o.size; }
};

// The files an archiver of the format is handed for hostDirectory: its regular files in byte order,
// never the archive itself (any file that is the same as archiveHostPath); for ARJ not the
// dot-files, which the ARJ equivalent leaves out. A directory that cannot be read is a DosFailure.
SizedNames FilesForArchive(const std::string& hostDirectory, ArchiveFormat format,
                           const std::string& archiveHostPath);

// A member as a ZIP's central directory records it: its name's bytes as stored, its size, and the
// attributes of the system that made it (a Unix mode in the high 16 bits).
struct ZipEntry {
    std::string name;
    std::uint64_t size = 0;
    std::uint32_t externalAttributes = 0;
    // Where its data is and how it was packed, for reading it back.
    std::uint64_t compressedSize = 0;
    std::uint64_t localHeaderOffset = 0;
    std::uint32_t crc = 0;
    std::uint16_t method = 0;
    std::uint16_t flags = 0;  // bit 0: encrypted
    // A symbolic link: its mode says so, whatever system the archive claims to come from (unzip
    // makes one from such a member when that system is Unix).
    bool IsSymbolicLink() const;
    bool IsDirectory() const { return !name.empty() && name.back() == '/'; }
};
bool ReadZipEntries(const std::string& hostPath, std::vector<ZipEntry>& entries, std::string& reason);
// The same, each entry handed to each as the directory is read, none kept; where the central
// directory starts in directoryStart, when asked (the members' data all lies before it).
bool ForEachZipEntry(const std::string& hostPath, const std::function<void(ZipEntry&&)>& each,
                     std::string& reason, std::uint64_t* directoryStart = nullptr);

// A member as its ARJ header records it.
struct ArjMember {
    std::string name;        // with the path it was given, if any
    std::uint64_t size = 0;  // its original length
    std::uint64_t compressedSize = 0;
    std::uint64_t dataOffset = 0;  // where its compressed data starts in the archive
    std::uint32_t crc = 0;         // of the original file
    int method = 0;
    int flags = 0;     // bit 0: encrypted, bit 2: continued in the next volume
    int fileType = 0;  // 0 binary, 1 text, 3 a directory
    bool IsFile() const { return fileType == 0 || fileType == 1; }
};
// Each member of an ARJ archive, handed to each as its headers are read.
bool ForEachArjMember(const std::string& hostPath, const std::function<void(ArjMember&&)>& each,
                      std::string& reason);

// The members an archive's directory lists (a ZIP's central directory, an ARJ's file headers);
// false with the reason when the archive cannot be read as one of its format.
bool ReadZipMembers(const std::string& hostPath, std::vector<ArchivedFile>& members, std::string& reason);
bool ReadArjMembers(const std::string& hostPath, std::vector<ArchivedFile>& members, std::string& reason);

// Empty when the archive at hostPath is sound and holds every expected file (by name, matched
// exactly or else without regard to letter case, and by size); otherwise the first problem, in
// words: "it is not a ZIP archive (...)", "USERS.DAT is missing", "USERS.DAT holds 10 bytes, the
// file 12", or the archiver's own complaint. The archiver (unzip, arj) is found on PATH as the
// session sees it.
std::string ArchiveProblem(const CommandSession& session, ArchiveFormat format, const std::string& hostPath,
                           const SizedNames& expected);

}  // namespace keepsafe
