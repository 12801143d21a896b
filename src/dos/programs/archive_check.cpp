/*
 * Decides whether a finished archive can stand for the files it was made from. FilesForArchive
 * builds the sorted list of expected names and sizes; ArchiveProblem walks the archive's headers
 * with ForEachZipEntry or ForEachArjMember, compares them with that list, then has the data read
 * back and turns to the external archiver where that is not enough. The two walkers pass members
 * to a callback as they go, so a caller keeps just what it needs. When a walk fails part-way,
 * members already handed over stay with the caller.
 */
#include "dos/programs/archive_check.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>

#include "dos/kernel/ascii.h"
#include "dos/kernel/dos_failure.h"
#include "dos/kernel/dos_wildcards.h"
#include "dos/kernel/host_files.h"
#include "dos/programs/archive_file.h"
#include "dos/programs/member_data_check.h"
#include "dos/shell/program_launcher.h"

extern char** environ;

namespace keepsafe {

namespace {

// A threshold, not an exact cap: a read is appended whole while less than this is held, so 4095
// bytes plus a full 4096-byte read gives 8191 at most.
constexpr std::size_t ToolOutputKept = 4096;

// Both separators count, so "A\B/C.TXT" gives "C.TXT"; a name ending in a separator gives an empty
// string.
std::string BaseName(const std::string& name) {
    const std::size_t slash = name.find_last_of("/\\");
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// The fields of a central directory entry whose 32-bit (or 16-bit) field is full come from the
// ZIP64 extra field, in this order, each only when its field is full.
bool Zip64Fields(const std::string& extra, ZipEntry& entry, bool diskFull) {
    std::size_t at = 0;
    // The extra field is a chain of blocks, each a 2-byte id, a 2-byte length and that many bytes.
    while (at + 4 <= extra.size()) {
        const std::uint64_t id = Little(extra, at, 2);
        const std::size_t length = static_cast<std::size_t>(Little(extra, at + 2, 2));
        if (id == 0x0001 && at + 4 + length <= extra.size()) {
            std::size_t field = at + 4;
            for (std::uint64_t* value : {&entry.size, &entry.compressedSize, &entry.localHeaderOffset}) {
                // A field that is not full takes no room in the block: when the header offset
                // alone is full, the block's first 8 bytes are the offset, not the size.
                if (*value != 0xFFFFFFFFu)
                    continue;
                if (field + 8 > at + 4 + length)
                    return false;
                *value = Little(extra, field, 8);
                field += 8;
            }
            // The 4-byte disk number comes last; its presence is checked, but its value is not
            // kept.
            return !diskFull || field + 4 <= at + 4 + length;
        }
        // A ZIP64 block cut short also comes through here; its length carries the position past
        // the end, and the result is false.
        at += 4 + length;
    }
    return false;
}

// The status is the raw one from waitpid, to be read with the W... macros, and means something
// only when started is true.
struct ToolRun {
    bool started = false;
    int status = 0;
    std::string output;  // its standard output and error, the first few KB
};

// Runs a checking tool with an argument vector, no terminal and no input, its words kept.
ToolRun RunChecker(const std::string& executable, const std::vector<std::string>& arguments) {
    ToolRun run;
    int out[2];
    // Close-on-exec keeps the pipe's own descriptors out of the tool, while the copies made on its
    // standard output and error survive the exec.
    if (::pipe2(out, O_CLOEXEC) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With an empty input, a tool that asks a question meets end of file instead of waiting for an
    // answer.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    // posix_spawn wants writable char pointers, hence the copy. The pointers in argv lead into
    // these strings, so words must stay unchanged until the spawn returns.
    std::vector<std::string> words = arguments;
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, executable.c_str(), &actions, nullptr, argv.data(), environ);
    // The parent's write end has to be closed before the reading starts: while it is open, read
    // would not report end of file even after the tool has ended.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (error != 0) {
        ::close(out[0]);
        return run;
    }
    run.started = true;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // Reading goes on past the threshold and drops the rest. Stopping here would let the pipe
        // fill, block the tool in its write and leave waitpid waiting for good.
        if (run.output.size() < ToolOutputKept)
            run.output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    // The wait comes after the output is drained, and collects the child so that no zombie
    // remains; a signal merely restarts it.
    while (::waitpid(pid, &run.status, 0) < 0 && errno == EINTR) {
    }
    return run;
}

// The first line of a tool's words that says something, for the failure line.
std::string FirstWords(const std::string& output) {
    // Lines that are empty after trimming are passed over: "\r\n  bad CRC \r\n" gives "bad CRC".
    // Output without any words gives an empty string.
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string::npos)
            end = output.size();
        std::string line = output.substr(start, end - start);
        while (!line.empty() && (line.back() == '\r' || IsBlank(line.back()))) line.pop_back();
        const std::size_t first = SkipBlanks(line, 0);
        if (first < line.size())
            return line.substr(first);
        start = end + 1;
    }
    return "";
}

// Empty means the tool ran and was content. A tool that is missing, cannot start or dies by a
// signal gives a problem text too, so an archive that could not be tested does not pass here.
std::string ToolTest(const CommandSession& session, ArchiveFormat format, const std::string& hostPath) {
    const char* tool = format == ArchiveFormat::Zip ? "unzip" : "arj";
    const std::string executable = FindOnPath(session, tool);
    if (executable.empty())
        return std::string(tool) + " is not installed to test it";
    // The first word is the program's own name, as argv[0]. No shell is involved, so blanks or
    // quotes in the path need no escaping.
    const std::vector<std::string> arguments = format == ArchiveFormat::Zip
                                                   ? std::vector<std::string>{"unzip", "-tqq", hostPath}
                                                   : std::vector<std::string>{"arj", "t", "-y", hostPath};
    const ToolRun run = RunChecker(executable, arguments);
    if (!run.started)
        return std::string(tool) + " could not be started to test it";
    // The exit code may be read only after WIFEXITED. Any code but 0 counts as damage, even
    // unzip's 1, which stands for a warning.
    if (WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0)
        return "";
    const std::string words = FirstWords(run.output);
    const std::string code =
        WIFEXITED(run.status) ? "exit code " + std::to_string(WEXITSTATUS(run.status)) : "ended by a signal";
    return std::string(tool) + " finds it damaged (" + code + (words.empty() ? "" : ": " + words) + ")";
}

}  // namespace

SizedNames FilesForArchive(const std::string& hostDirectory, ArchiveFormat format,
                           const std::string& archiveHostPath) {
    struct stat archive {};
    const bool archiveExists = ::stat(archiveHostPath.c_str(), &archive) == 0;
    // Held here until the archive has been tested: its names in one buffer.
    SizedNames files;
    const std::size_t entries =
        ForEachRegularFile(hostDirectory, "*.*", FileSizes::Wanted, [&](RegularFile&& file) {
            // Device and inode are compared together, because inode numbers repeat between file
            // systems. Unlike a comparison of paths, this also recognises the archive through a
            // hard link or another spelling.
            if (archiveExists && file.device == static_cast<std::uint64_t>(archive.st_dev) &&
                file.inode == static_cast<std::uint64_t>(archive.st_ino))
                return;
            if (format == ArchiveFormat::Arj && file.name[0] == '.')
                return;
            files.Add(file.name, file.size);
        });
    // A directory that cannot be read would give an empty list, which any archive would match.
    if (entries == 0)
        throw DosFailure(FailureText("Access denied", hostDirectory, std::strerror(errno)));
    // ArchiveProblem searches this list by halves; handing it over sorted spares a second copy
    // there.
    files.Sort();
    files.names.ShrinkToFit();
    files.sizes.shrink_to_fit();
    return files;
}

bool ZipEntry::IsSymbolicLink() const {
    // For example, attributes 0xA1FF0000 shift to 0xA1FF, and the type mask 0xF000 leaves 0xA000,
    // which is S_IFLNK.
    return ((externalAttributes >> 16) & S_IFMT) == S_IFLNK;
}

// Old contents of members go first. After a failure it holds the entries read before the damage,
// so the result must be checked before the list is used.
bool ReadZipMembers(const std::string& hostPath, std::vector<ArchivedFile>& members, std::string& reason) {
    members.clear();
    return ForEachZipEntry(
        hostPath,
        [&members](ZipEntry&& entry) {
            members.push_back({std::move(entry.name), entry.size});
        },
        reason);
}

bool ReadZipEntries(const std::string& hostPath, std::vector<ZipEntry>& entries, std::string& reason) {
    entries.clear();
    return ForEachZipEntry(
        hostPath, [&entries](ZipEntry&& entry) { entries.push_back(std::move(entry)); }, reason);
}

// A ZIP is read from its end: the end record leads to the central directory, whose entries are
// then walked in stored order. The directory's start is written out before the first callback, and
// is left untouched when the walk fails earlier than that.
bool ForEachZipEntry(const std::string& hostPath, const std::function<void(ZipEntry&&)>& each,
                     std::string& reason, std::uint64_t* directoryStartOut) {
    ArchiveFile file(hostPath);
    if (!file.IsOpen()) {
        reason = std::strerror(errno);
        return false;
    }
    const std::uint64_t size = file.Size();
    // The end record is in the last 22 bytes, or before a comment of at most 65535.
    const std::size_t tailLength = static_cast<std::size_t>(std::min<std::uint64_t>(size, 22 + 65535));
    std::string tail;
    // A file of 1000000 bytes has its last 65557 read, from offset 934443; one of 100 bytes is
    // read whole from 0.
    if (size < 22 || !file.ReadAt(size - tailLength, tailLength, tail)) {
        reason = "it is too short to be a ZIP archive";
        return false;
    }
    std::size_t end = std::string::npos;
    // The search runs backwards from the last place a 22-byte record fits, so the latest signature
    // wins. For a tail of 100 bytes it tries 78 down to 0; testing before the decrement keeps the
    // unsigned index from wrapping.
    for (std::size_t at = tail.size() - 22 + 1; at-- > 0;) {
        if (tail.compare(at, 4, "PK\x05\x06", 4) == 0) {
            end = at;
            break;
        }
    }
    if (end == std::string::npos) {
        reason = "it has no ZIP end record";
        return false;
    }
    std::uint64_t entries = Little(tail, end + 10, 2);
    std::uint64_t directorySize = Little(tail, end + 12, 4);
    std::uint64_t directoryStart = Little(tail, end + 16, 4);
    // Turns the place in the tail into one in the file: with 1000000 bytes and the record at 65535
    // in the tail, 934443 + 65535 = 999978, which is 22 before the end.
    const std::uint64_t endPosition = size - tailLength + end;
    // One full field is enough to take all three values from the ZIP64 record. Its locator is the
    // 20 bytes just before the end record and holds the record's position at offset 8; the test
    // against 20 comes first so that the subtraction cannot wrap.
    if (entries == 0xFFFF || directorySize == 0xFFFFFFFFu || directoryStart == 0xFFFFFFFFu) {
        std::string locator, record;
        if (endPosition < 20 || !file.ReadAt(endPosition - 20, 20, locator) ||
            locator.compare(0, 4, "PK\x06\x07", 4) != 0 || !file.ReadAt(Little(locator, 8, 8), 56, record) ||
            record.compare(0, 4, "PK\x06\x06", 4) != 0) {
            reason = "its ZIP64 end record is missing";
            return false;
        }
        entries = Little(record, 32, 8);
        directorySize = Little(record, 40, 8);
        directoryStart = Little(record, 48, 8);
    }
    if (directoryStart + directorySize > endPosition) {
        reason = "its central directory lies outside the archive";
        return false;
    }
    if (directoryStartOut != nullptr)
        *directoryStartOut = directoryStart;
    std::uint64_t at = directoryStart;
    // The count drives the loop, and the signature is checked every time: a count larger than the
    // directory runs into bytes of another kind and ends as damage.
    for (std::uint64_t k = 0; k < entries; ++k) {
        std::string header;
        if (!file.ReadAt(at, 46, header) || header.compare(0, 4, "PK\x01\x02", 4) != 0) {
            reason = "its central directory is damaged";
            return false;
        }
        const std::size_t nameLength = static_cast<std::size_t>(Little(header, 28, 2));
        const std::size_t extraLength = static_cast<std::size_t>(Little(header, 30, 2));
        const std::size_t commentLength = static_cast<std::size_t>(Little(header, 32, 2));
        std::string name, extra;
        if (!file.ReadAt(at + 46, nameLength, name) ||
            !file.ReadAt(at + 46 + nameLength, extraLength, extra)) {
            reason = "its central directory is damaged";
            return false;
        }
        ZipEntry entry;
        entry.size = Little(header, 24, 4);
        entry.compressedSize = Little(header, 20, 4);
        entry.localHeaderOffset = Little(header, 42, 4);
        entry.externalAttributes = static_cast<std::uint32_t>(Little(header, 38, 4));
        entry.flags = static_cast<std::uint16_t>(Little(header, 8, 2));
        entry.method = static_cast<std::uint16_t>(Little(header, 10, 2));
        entry.crc = static_cast<std::uint32_t>(Little(header, 16, 4));
        // The disk number is not kept in the entry. It matters because a full one means the ZIP64
        // field must carry its own.
        const bool diskFull = Little(header, 34, 2) == 0xFFFF;
        if ((entry.size == 0xFFFFFFFFu || entry.compressedSize == 0xFFFFFFFFu ||
             entry.localHeaderOffset == 0xFFFFFFFFu || diskFull) &&
            !Zip64Fields(extra, entry, diskFull)) {
            reason = "the size of " + name + " is missing";
            return false;
        }
        entry.name = std::move(name);
        each(std::move(entry));
        // A header is 46 fixed bytes and three variable parts; a 9-letter name with no extra field
        // or comment moves on by 55. The saved lengths are used because the name has been moved
        // away by now.
        at += 46 + nameLength + extraLength + commentLength;
    }
    return true;
}

// ARJ has no central directory, so the walk starts at the first byte and goes from header to
// header, stepping over the packed data without reading it.
bool ForEachArjMember(const std::string& hostPath, const std::function<void(ArjMember&&)>& each,
                      std::string& reason) {
    ArchiveFile file(hostPath);
    if (!file.IsOpen()) {
        reason = std::strerror(errno);
        return false;
    }
    const std::uint64_t size = file.Size();
    std::uint64_t at = 0;
    bool mainHeader = true;
    for (;;) {
        std::string start;
        // The casts matter: where char is signed, the byte 0xEA would be negative and never equal
        // the constant.
        if (!file.ReadAt(at, 4, start) || static_cast<unsigned char>(start[0]) != 0x60 ||
            static_cast<unsigned char>(start[1]) != 0xEA) {
            // A bad mark at the very start means another kind of file; once the main header has
            // been accepted, it means damage.
            reason = mainHeader ? "it is not an ARJ archive" : "its headers are damaged";
            return false;
        }
        const std::size_t headerSize = static_cast<std::size_t>(Little(start, 2, 2));
        at += 4;
        if (headerSize == 0)
            return !mainHeader;  // the end of the archive
        std::string header;
        // The lower limit keeps the fixed fields read below, the last of which ends at byte 24,
        // inside the header.
        if (headerSize < 30 || headerSize > 2600 || !file.ReadAt(at, headerSize, header)) {
            reason = "its headers are damaged";
            return false;
        }
        at += headerSize + 4;  // the header's CRC
        // Extended headers: a length, the bytes and their CRC, until a length of 0.
        for (;;) {
            std::string length;
            if (!file.ReadAt(at, 2, length)) {
                reason = "its headers are damaged";
                return false;
            }
            const std::uint64_t extended = Little(length, 0, 2);
            at += 2;
            if (extended == 0)
                break;
            at += extended + 4;
        }
        // The first header describes the archive itself and has no packed data behind it, so the
        // position is already at the next header.
        if (mainHeader) {
            mainHeader = false;
            continue;
        }
        // The first byte gives the length of the fixed part, and the name begins right after it. A
        // value beyond the header would make substr throw; one equal to its size gives an empty
        // name.
        const std::size_t firstSize = static_cast<unsigned char>(header[0]);
        if (firstSize > header.size()) {
            reason = "its headers are damaged";
            return false;
        }
        ArjMember member;
        member.flags = static_cast<unsigned char>(header[4]);
        member.method = static_cast<unsigned char>(header[5]);
        member.fileType = static_cast<unsigned char>(header[6]);
        member.compressedSize = Little(header, 12, 4);
        member.size = Little(header, 16, 4);
        member.crc = static_cast<std::uint32_t>(Little(header, 20, 4));
        // Taken after the extended headers and before the packed size is added, this is the first
        // byte of the member's data.
        member.dataOffset = at;
        // The name ends at a NUL; without one, it takes the rest of the header.
        const std::size_t nameEnd = header.find('\0', firstSize);
        member.name =
            header.substr(firstSize, nameEnd == std::string::npos ? std::string::npos : nameEnd - firstSize);
        at += member.compressedSize;
        // Checked before the member is handed over: data at 120 with 50 packed bytes ends at 170,
        // which a file of 150 bytes cannot hold.
        if (at > size) {
            reason = "it ends inside " + member.name;
            return false;
        }
        each(std::move(member));
    }
}

// Directories and other special members are left out, and a stored path is cut off, so the names
// compare with those of a single host directory.
bool ReadArjMembers(const std::string& hostPath, std::vector<ArchivedFile>& members, std::string& reason) {
    members.clear();
    return ForEachArjMember(
        hostPath,
        [&members](ArjMember&& member) {
            if (member.IsFile())
                members.push_back({BaseName(member.name), member.size});
        },
        reason);
}

// The checks run from cheap to costly: headers first, then names and sizes, then the data, and
// last an external program. The first problem met is returned.
std::string ArchiveProblem(const CommandSession& session, ArchiveFormat format, const std::string& hostPath,
                           const SizedNames& given) {
    // Each member is looked up among the expected files, in byte order, as the archive's directory
    // is read, so that a directory of many files is never held twice.
    SizedNames sortedCopy;
    // The pointer lets an already sorted list be used in place; the copy is filled only for an
    // unsorted one.
    const SizedNames* sorted = &given;
    if (!given.names.IsSorted()) {
        sortedCopy = given;
        sortedCopy.Sort();
        sorted = &sortedCopy;
    }
    const SizedNames& expected = *sorted;
    const std::size_t files = expected.Count();
    std::vector<bool> found(files, false);
    // Holds just the mismatches, so for a good archive it stays empty whatever the number of
    // files.
    std::map<std::size_t, std::uint64_t> wrongSize;  // by the place of the file: the size stored
    std::vector<ArchivedFile> otherMembers;          // not named exactly as a file: matched case-free after
    std::size_t count = 0;
    const auto take = [&](std::string&& name, std::uint64_t size) {
        ++count;
        // Finds the first expected name not below the member's. With A, B, C, D and C wanted, the
        // middle 2 lowers high to 2, the middle 1 raises low to 2, and the search ends on C.
        std::size_t low = 0, high = files;
        while (low < high) {
            const std::size_t middle = low + (high - low) / 2;
            if (expected.names[middle] < name)
                low = middle + 1;
            else
                high = middle;
        }
        if (low < files && expected.names[low] == name) {
            found[low] = true;
            // For a name stored more than once, emplace keeps the first wrong size, and a later
            // member of the right size does not take it away.
            if (size != expected.sizes[low])
                wrongSize.emplace(low, size);
        } else {
            otherMembers.push_back({std::move(name), size});
        }
    };
    std::string reason;
    bool read;
    if (format == ArchiveFormat::Zip) {
        // ZIP names are compared whole, with any directory part they carry; the ARJ branch strips
        // the path and passes over members that are not files.
        read = ForEachZipEntry(
            hostPath, [&take](ZipEntry&& entry) { take(std::move(entry.name), entry.size); }, reason);
    } else {
        read = ForEachArjMember(
            hostPath,
            [&take](ArjMember&& member) {
                if (member.IsFile())
                    take(BaseName(member.name), member.size);
            },
            reason);
    }
    if (!read)
        return "it is not a sound " + std::string(format == ArchiveFormat::Zip ? "ZIP" : "ARJ") +
               " archive (" + reason + ")";
    // Among names that differ only in case, the first one stored is kept. Leftover members that
    // match no file are not reported.
    std::map<std::string, std::uint64_t> caseFree;
    for (const ArchivedFile& member : otherMembers) caseFree.emplace(UpperCase(member.name), member.size);
    for (std::size_t i = 0; i < files; ++i) {
        const std::string name(expected.names[i]);
        std::uint64_t size = expected.sizes[i];
        // A wrong size under the exact name goes before any case-free match. A file found exactly
        // with the right length enters neither branch and keeps its expected size, so it passes
        // the comparison below.
        if (const auto wrong = wrongSize.find(i); wrong != wrongSize.end()) {
            size = wrong->second;
        } else if (!found[i]) {
            // A file Users.dat of 12 bytes, stored as USERS.DAT with 10, is found here and then
            // reported by its own spelling as holding 10 bytes.
            const auto folded = caseFree.find(UpperCase(name));
            if (folded == caseFree.end())
                return name + " is missing";
            size = folded->second;
        }
        if (size != expected.sizes[i])
            return name + " holds " + std::to_string(size) + " bytes, the file " +
                   std::to_string(expected.sizes[i]);
    }
    // An archive with no members has no data to test; its directory alone was its whole test.
    if (count == 0)
        return "";
    // Every member's data is read back here. What this reader does not unpack goes to the
    // archiver's own test; so does a fault found here, for the archiver's own words on it. Only an
    // archive both find sound passes.
    const DataVerdict data = format == ArchiveFormat::Zip ? CheckZipData(hostPath) : CheckArjData(hostPath);
    if (data.check == DataCheck::Sound)
        return "";
    const std::string archiverProblem = ToolTest(session, format, hostPath);
    // When the data was left to the archiver, its verdict is final, and an empty answer means the
    // archive passed.
    if (!archiverProblem.empty() || data.check == DataCheck::LeftToArchiver)
        return archiverProblem;
    // Reached when the read-back found a fault but the archiver did not; the fault still counts,
    // with the reason found here.
    return "it fails its test (" + data.reason + ")";
}

}  // namespace keepsafe
