#pragma once
// The one way this program reads a directory: entry by entry from one open directory, each entry
// looked at (when it must be) relative to that open directory, never by its full path again; and
// the listing of a BBS directory a backup takes once and hands forward to the archiver and to the
// archive's test, with what each file is, so that a file that changes while it is archived shows.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_path.h"
#include "host/name_list.h"
#include "host/result.h"

struct stat;

namespace keepsafe {

enum class EntryType { Unknown, Directory, Regular, Link, Other };

class DirectoryReader {
  public:
    explicit DirectoryReader(const HostPath& directory);
    ~DirectoryReader();
    DirectoryReader(const DirectoryReader&) = delete;
    DirectoryReader& operator=(const DirectoryReader&) = delete;

    // False, with Error() the errno, when the directory could not be opened.
    bool IsOpen() const { return dir_ != nullptr; }
    int Error() const { return error_; }
    // The open directory, for fstatat and openat relative to it.
    int Fd() const;
    // The next entry, never "." or ".."; false at the end. The name lasts until the next call.
    struct Entry {
        std::string_view name;
        EntryType type = EntryType::Unknown;  // as the directory says, without a look at the file
    };
    bool Next(Entry& entry);

  private:
    void* dir_;  // a DIR*
    int error_ = 0;
};

// Every name in a directory but "." and ".."; empty when it cannot be read.
std::vector<std::string> EntryNames(const HostPath& directory);

// What a regular file is at one moment: enough to tell afterwards whether it changed.
// Kept small, as a directory may list a hundred thousand files.
struct FileIdentity {
    std::uint64_t size = 0;
    std::uint32_t stamp = 0;  // its device, inode, modification and change times, folded together
    bool operator==(const FileIdentity& o) const { return size == o.size && stamp == o.stamp; }
    bool operator!=(const FileIdentity& o) const { return !(*this == o); }
};

// The identity of the file that st (from stat, fstatat or fstat) describes.
FileIdentity IdentityOf(const struct stat& st);

// The entries of one directory as they were when it was read: its regular files (a link to one
// counts as the file it leads to) with what each was, in the directory's own order, and the names
// of every other entry (subdirectories, devices, FIFOs, links that lead nowhere).
class DirectoryListing {
  public:
    const HostPath& Directory() const { return directory_; }
    std::size_t FileCount() const { return fileCount_; }
    std::string_view FileName(std::size_t i) const { return FileCName(i); }
    const char* FileCName(std::size_t i) const { return RecordAt(PlaceOf(i)); }
    FileIdentity Identity(std::size_t i) const;
    const NameList& Others() const { return others_; }
    // The place of the regular file of exactly this name; npos when none is listed. Quick when the
    // names are asked in the listing's own order, as an archiver stores them.
    std::size_t Find(std::string_view name) const;
    // The entry (file or other) of this name as a lookup without regard to ASCII case finds it: the
    // exact name first, else the first case-free match in byte order; none when no entry matches.
    std::optional<std::string> MatchCaseFree(const std::string& name) const;
    // The directory as it was opened for the listing (-1 when the listing was made otherwise): a
    // second look at its files needs no second open.
    int Fd() const { return fd_ ? *fd_ : -1; }

  private:
    friend Result<DirectoryListing> ListDirectory(const HostPath& directory);
    // Each file is one record of bytes: its name and a NUL (so that the name is a C string), its
    // stamp in four bytes, and its size seven bits a byte, the low bits first (two bytes for most
    // BBS files). The records follow one another in blocks of fixed size (the rest of a block that
    // the next record would not fit stays NUL), and where every eighth record begins (its block and
    // the offset in it) is kept in blocks of places. So a listing of a hundred thousand 8.3 names
    // costs about 19 bytes a file and grows without ever copying itself (a growing array would hold
    // twice its size for a moment). A file is found from the place before it, or from the one asked
    // for last, which makes the listing's own order quick.
    static constexpr std::size_t FilesPerPlace = 8;
    static constexpr std::size_t PlacesPerBlock = 1024;
    static constexpr std::size_t RecordBlockSize = 65536;  // a record is at most 270 bytes
    const char* RecordAt(std::uint32_t place) const {
        return records_[place >> 16].get() + (place & 0xFFFFu);
    }
    std::uint32_t PlaceOf(std::size_t i) const;
    std::uint32_t NextPlace(std::uint32_t place) const;
    void AddFile(const FileIdentity& identity, std::string_view name);
    HostPath directory_;
    std::shared_ptr<const int> fd_;  // the listed directory, kept open; closed with the last copy
    std::size_t fileCount_ = 0;
    std::vector<std::unique_ptr<char[]>> records_;
    std::size_t recordBlockUsed_ = RecordBlockSize;
    std::vector<std::unique_ptr<std::uint32_t[]>> places_;
    mutable std::size_t lastAsked_ = std::string_view::npos;  // the file asked for last, and its place
    mutable std::uint32_t lastPlace_ = 0;
    NameList others_;
    mutable std::size_t nextGuess_ = 0;
    // For a name asked out of the listing's order: each file's record (high half) and its number
    // (low half), in the byte order of the names; made when first needed.
    mutable std::vector<std::uint64_t> byName_;
};

// Reads directory once: each entry that is not plainly a directory is looked at relative to the
// open directory (fstatat). A directory that cannot be read, or whose entries cannot be looked at,
// is a failure: its files would otherwise be an empty list, and any archive would match that.
Result<DirectoryListing> ListDirectory(const HostPath& directory);

// What a file is now: its identity, or none when it is gone or no longer a regular file.
struct IdentityNow {
    bool present = false;
    FileIdentity identity;
};
// Each listed file looked at once more, relative to the directory the listing read (held open since):
// changed(i, now) for each whose identity is not the one listed.
Outcome ForEachChangedFile(const DirectoryListing& listing,
                           const std::function<void(std::size_t, const IdentityNow&)>& changed);

}  // namespace keepsafe
