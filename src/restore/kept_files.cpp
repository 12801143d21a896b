/*
 * Walks the archive's directory and, for each marked member, compares the file now in target with
 * the entry's size and CRC-32. Whatever differs, is gone or cannot be read counts as kept.
 */
#include "restore/kept_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "archive/archive_file.h"
#include "archive/file_crc.h"
#include "archive/zip_directory.h"
#include "host/case_free_names.h"
#include "host/directory_reader.h"

namespace keepsafe {

std::uint64_t FilesKept(const HostPath& archive, const HostPath& target,
                        const std::vector<bool>& landsOnSomething) {
    ArchiveFile file(archive);
    DirectoryReader reader(target);
    CaseFreeNames names(target);
    std::uint64_t kept = 0;
    std::size_t index = 0;
    const Result<ZipDirectory> walked = ForEachZipEntry(file, [&](ZipEntry&& entry) {
        // Counted before any return, directories included, because the marks follow the entries
        // one for one.
        const std::size_t at = index++;
        if (entry.IsDirectory() || at >= landsOnSomething.size() || !landsOnSomething[at])
            return;
        struct stat st {};
        std::string there = entry.name;
        // Links are not followed, so a symbolic link in the member's place is no regular file and
        // counts as kept.
        bool found = reader.IsOpen() && ::fstatat(reader.Fd(), there.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (!found) {
            const std::optional<std::string> other = names.Find(entry.name);
            found = other && reader.IsOpen() &&
                    ::fstatat(reader.Fd(), other->c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
            if (found)
                there = *other;
        }
        bool same = found && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) == entry.size;
        // The file is read through only when its size already matches.
        if (same) {
            const Result<std::uint32_t> crc = FileCrc32(target.Child(there));
            same = crc && crc.Value() == entry.crc;
        }
        if (!same)
            ++kept;
    });
    // A walk that fails gives 0, whatever was counted before it stopped.
    return walked ? kept : 0;
}

}  // namespace keepsafe
