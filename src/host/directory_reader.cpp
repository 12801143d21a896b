/*
 * Reads a directory through one open descriptor and packs what it finds into a listing that can be
 * queried and checked again later. ListDirectory pulls entries from a DirectoryReader, looks at
 * those not marked as directories, and either packs a file into a record with AddFile or puts the
 * name among the others. Later queries by file number go through PlaceOf, which finds the record.
 * The const queries write caches into the listing, so threads that share one need a lock of their
 * own.
 */
#include "host/directory_reader.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/ascii_case.h"

namespace keepsafe {

namespace {

DIR* Open(void* dir) {
    return static_cast<DIR*>(dir);
}

EntryType TypeOf(unsigned char type) {
    switch (type) {
        case DT_DIR:
            return EntryType::Directory;
        case DT_REG:
            return EntryType::Regular;
        case DT_LNK:
            return EntryType::Link;
        case DT_UNKNOWN:
            return EntryType::Unknown;
        default:
            return EntryType::Other;
    }
}

std::uint64_t Mixed(std::uint64_t hash, std::uint64_t value) {
    // FNV-1a over the eight bytes of each value.
    for (int i = 0; i < 8; ++i) {
        hash ^= (value >> (8 * i)) & 0xFFu;
        hash *= 0x100000001B3ull;
    }
    return hash;
}

}  // namespace

// The size is kept exactly, the other six values only as a hash, so they must be mixed in one
// fixed order. The change time is among them because a program can set a modification time back,
// while the change time still moves.
FileIdentity IdentityOf(const struct stat& st) {
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (const std::uint64_t value :
         {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::uint64_t>(st.st_mtim.tv_sec), static_cast<std::uint64_t>(st.st_mtim.tv_nsec),
          static_cast<std::uint64_t>(st.st_ctim.tv_sec), static_cast<std::uint64_t>(st.st_ctim.tv_nsec)})
        hash = Mixed(hash, value);
    FileIdentity identity;
    identity.size = static_cast<std::uint64_t>(st.st_size);
    identity.stamp = static_cast<std::uint32_t>(hash ^ (hash >> 32));
    return identity;
}

DirectoryReader::DirectoryReader(const HostPath& directory)
    : dir_(::opendir(directory.Empty() ? "/" : directory.CStr())) {
    if (dir_ == nullptr)
        error_ = errno;
}

// This also closes the descriptor that Fd() gave out, so ListDirectory keeps a duplicate instead.
DirectoryReader::~DirectoryReader() {
    if (dir_ != nullptr)
        ::closedir(Open(dir_));
}

int DirectoryReader::Fd() const {
    return dir_ == nullptr ? -1 : ::dirfd(Open(dir_));
}

bool DirectoryReader::Next(Entry& entry) {
    if (dir_ == nullptr)
        return false;
    for (;;) {
        // readdir gives null both at the end and on failure, but leaves errno alone at the end.
        // Clearing it first lets error_ tell the two apart.
        errno = 0;
        const dirent* read = ::readdir(Open(dir_));
        if (read == nullptr) {
            error_ = errno;
            return false;
        }
        const std::string_view name = read->d_name;
        if (name == "." || name == "..")
            continue;
        entry.name = name;
        entry.type = TypeOf(read->d_type);
        return true;
    }
}

std::vector<std::string> EntryNames(const HostPath& directory) {
    std::vector<std::string> names;
    DirectoryReader reader(directory);
    DirectoryReader::Entry entry;
    while (reader.Next(entry)) names.emplace_back(entry.name);
    return names;
}

// The size ends at the first byte without its high bit. A size of 300 is stored as 0xAC 0x02: 0x2C
// gives 44, and 2 << 7 gives 256.
FileIdentity DirectoryListing::Identity(std::size_t i) const {
    const char* name = FileCName(i);
    const unsigned char* at = reinterpret_cast<const unsigned char*>(name + std::strlen(name) + 1);
    FileIdentity identity;
    identity.stamp = static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
                     static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
    at += 4;
    for (int shift = 0;; shift += 7, ++at) {
        identity.size |= static_cast<std::uint64_t>(*at & 0x7Fu) << shift;
        if ((*at & 0x80u) == 0)
            break;
    }
    return identity;
}

// i must be below FileCount(). The walk starts at the last kept place at or before i, or at the
// file asked for last if that is nearer, and takes at most seven steps. For file 21 it starts at
// file 16, but if file 20 was asked for last, one step is enough.
std::uint32_t DirectoryListing::PlaceOf(std::size_t i) const {
    std::size_t at = i - i % FilesPerPlace;
    std::uint32_t place = places_[at / FilesPerPlace / PlacesPerBlock][at / FilesPerPlace % PlacesPerBlock];
    if (lastAsked_ <= i && lastAsked_ > at) {
        at = lastAsked_;
        place = lastPlace_;
    }
    for (; at < i; ++at) place = NextPlace(place);
    lastAsked_ = i;
    lastPlace_ = place;
    return place;
}

// A record holds no length, so it is walked over to find the next. A five-letter name with a
// two-byte size takes 5 + 1 + 4 + 2 = 12 bytes: from offset 100 the next record is at 112, in the
// same block.
std::uint32_t DirectoryListing::NextPlace(std::uint32_t place) const {
    const char* record = RecordAt(place);
    const char* at = record + std::strlen(record) + 1 + 4;
    while ((static_cast<unsigned char>(*at) & 0x80u) != 0) ++at;
    const std::size_t offset = (place & 0xFFFFu) + static_cast<std::size_t>(at + 1 - record);
    const std::uint32_t block = place >> 16;
    // A name is never empty: a NUL where a record would begin is the rest of its block left empty.
    if (offset >= RecordBlockSize || records_[block][offset] == '\0')
        return (block + 1) << 16;
    return static_cast<std::uint32_t>(block << 16 | offset);
}

void DirectoryListing::AddFile(const FileIdentity& identity, std::string_view name) {
    // The name, its NUL, the stamp and at most ten bytes of size.
    if (recordBlockUsed_ + name.size() + 1 + 4 + 10 > RecordBlockSize) {
        records_.push_back(std::make_unique<char[]>(RecordBlockSize));  // all NULs
        recordBlockUsed_ = 0;
    }
    // This comes after the record's block is settled, because the place names that block. With
    // 1024 places to a block, file 8192 is the first to need a second block of places.
    if (fileCount_ % FilesPerPlace == 0) {
        const std::size_t kept = fileCount_ / FilesPerPlace;
        if (kept % PlacesPerBlock == 0)
            places_.push_back(std::make_unique<std::uint32_t[]>(PlacesPerBlock));
        places_.back()[kept % PlacesPerBlock] =
            static_cast<std::uint32_t>((records_.size() - 1) << 16 | recordBlockUsed_);
    }
    char* const start = records_.back().get() + recordBlockUsed_;
    char* at = std::copy(name.begin(), name.end(), start);
    *at++ = '\0';
    for (int shift = 0; shift < 32; shift += 8) *at++ = static_cast<char>((identity.stamp >> shift) & 0xFFu);
    std::uint64_t size = identity.size;
    for (; size >= 0x80u; size >>= 7) *at++ = static_cast<char>((size & 0x7Fu) | 0x80u);
    *at++ = static_cast<char>(size);
    recordBlockUsed_ += static_cast<std::size_t>(at - start);
    ++fileCount_;
}

std::size_t DirectoryListing::Find(std::string_view name) const {
    // Names asked in listing order are answered here, without the sorted index being built.
    if (nextGuess_ < fileCount_ && FileName(nextGuess_) == name)
        return nextGuess_++;
    const auto nameOf = [this](std::uint64_t file) {
        return std::string_view(RecordAt(static_cast<std::uint32_t>(file >> 32)));
    };
    // PlaceOf is asked in rising order here, so each file costs at most one step. With the place
    // in the high half, comparisons reach a name without PlaceOf.
    if (byName_.size() != fileCount_) {
        byName_.resize(fileCount_);
        for (std::size_t i = 0; i < fileCount_; ++i) byName_[i] = std::uint64_t{PlaceOf(i)} << 32 | i;
        std::sort(byName_.begin(), byName_.end(),
                  [&nameOf](std::uint64_t a, std::uint64_t b) { return nameOf(a) < nameOf(b); });
    }
    const auto at =
        std::lower_bound(byName_.begin(), byName_.end(), name,
                         [&nameOf](std::uint64_t file, std::string_view n) { return nameOf(file) < n; });
    if (at == byName_.end() || nameOf(*at) != name)
        return std::string_view::npos;
    const std::size_t found = static_cast<std::size_t>(*at & 0xFFFFFFFFu);
    nextGuess_ = found + 1;
    return found;
}

Result<DirectoryListing> ListDirectory(const HostPath& directory) {
    DirectoryReader reader(directory);
    if (!reader.IsOpen())
        return SystemFailure(reader.Error());
    DirectoryListing listing;
    listing.directory_ = directory;
    DirectoryReader::Entry entry;
    while (reader.Next(entry)) {
        if (entry.type == EntryType::Directory) {
            listing.others_.Add(entry.name);
            continue;
        }
        // The name is a C string in the directory's own buffer until the next entry is read.
        struct stat st {};
        if (::fstatat(reader.Fd(), entry.name.data(), &st, 0) != 0) {
            const int error = errno;
            if (error == ENOENT && entry.type != EntryType::Link)
                continue;  // gone since the directory was read: not there to archive
            if (error != ENOENT && error != ELOOP)
                return SystemFailure(error);
            listing.others_.Add(entry.name);  // a link that leads nowhere
            continue;
        }
        if (!S_ISREG(st.st_mode)) {
            listing.others_.Add(entry.name);
            continue;
        }
        listing.AddFile(IdentityOf(st), entry.name);
    }
    // Next also returns false when reading fails. Without this test a half-read directory would
    // pass for a whole one.
    if (reader.Error() != 0)
        return SystemFailure(reader.Error());
    // When no duplicate can be had, fd_ stays empty and ForEachChangedFile opens the directory by
    // its path instead.
    const int kept = ::fcntl(reader.Fd(), F_DUPFD_CLOEXEC, 0);
    if (kept >= 0)
        listing.fd_ = std::shared_ptr<const int>(new int(kept), [](const int* fd) {
            ::close(*fd);
            delete fd;
        });
    return listing;
}

std::optional<std::string> DirectoryListing::MatchCaseFree(const std::string& name) const {
    std::optional<std::string> best;
    // An exact match, once found, is not displaced. Otherwise the lower name in byte order wins:
    // for "readme.txt", "README.TXT" beats "Readme.txt" whichever comes first, as E sorts before
    // e.
    const auto consider = [&](std::string_view entry) {
        if (entry == name)
            best = name;
        else if (!(best && *best == name) && SameIgnoringCase(std::string(entry), name) &&
                 (!best || entry < *best))
            best = std::string(entry);
    };
    for (std::size_t i = 0; i < fileCount_; ++i) consider(FileName(i));
    for (std::size_t i = 0; i < others_.Count(); ++i) consider(others_[i]);
    return best;
}

Outcome ForEachChangedFile(const DirectoryListing& listing,
                           const std::function<void(std::size_t, const IdentityNow&)>& changed) {
    // Declared out here because it owns the descriptor fd may take, which must stay open through
    // the loop.
    std::optional<DirectoryReader> reopened;
    int fd = listing.Fd();
    if (fd < 0) {
        reopened.emplace(listing.Directory());
        if (!reopened->IsOpen())
            return SystemFailure(reopened->Error());
        fd = reopened->Fd();
    }
    for (std::size_t i = 0; i < listing.FileCount(); ++i) {
        struct stat st {};
        IdentityNow now;
        if (::fstatat(fd, listing.FileCName(i), &st, 0) == 0) {
            now.present = S_ISREG(st.st_mode);
            now.identity = IdentityOf(st);
        } else if (errno != ENOENT && errno != ELOOP && errno != ENOTDIR) {
            return SystemFailure(errno);  // there, but cannot be looked at: nothing can be told of it
        }
        // The stored identity is unpacked only for a file still present. A failure at a later file
        // can follow calls already made to changed.
        if (!now.present || now.identity != listing.Identity(i))
            changed(i, now);
    }
    return Succeeded();
}

}  // namespace keepsafe
