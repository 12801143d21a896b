#pragma once
// Testing a finished archive before it replaces an earlier one: the archiver's own test (unzip -t,
// arj t) and the members it holds against the files that were handed to the archiver.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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
std::vector<ArchivedFile> FilesForArchive(const std::string& hostDirectory, ArchiveFormat format,
                                          const std::string& archiveHostPath);

// A member as a ZIP's central directory records it: its name's bytes as stored, its size, and the
// attributes of the system that made it (a Unix mode in the high 16 bits).
struct ZipEntry {
    std::string name;
    std::uint64_t size = 0;
    std::uint32_t externalAttributes = 0;
    // A symbolic link: its mode says so, whatever system the archive claims to come from (unzip
    // makes one from such a member when that system is Unix).
    bool IsSymbolicLink() const;
    bool IsDirectory() const { return !name.empty() && name.back() == '/'; }
};
bool ReadZipEntries(const std::string& hostPath, std::vector<ZipEntry>& entries, std::string& reason);
// The same, each entry handed to each as the directory is read, none kept.
bool ForEachZipEntry(const std::string& hostPath, const std::function<void(ZipEntry&&)>& each,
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
                           const std::vector<ArchivedFile>& expected);

}  // namespace keepsafe
