#include "host/directory_reader.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <numeric>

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

}  // namespace

DirectoryReader::DirectoryReader(const HostPath& directory)
    : dir_(::opendir(directory.Empty() ? "/" : directory.CStr())) {
    if (dir_ == nullptr)
        error_ = errno;
}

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

const char* DirectoryListing::FileCName(std::size_t i) const {
    const std::uint32_t at = File(i).nameAt;
    return nameBlocks_[at >> 16].get() + (at & 0xFFFFu);
}

void DirectoryListing::AddFile(const FileIdentity& identity, std::string_view name) {
    if (nameBlockUsed_ + name.size() + 1 > NameBlockSize) {
        nameBlocks_.push_back(std::make_unique<char[]>(NameBlockSize));
        nameBlockUsed_ = 0;
    }
    char* place = nameBlocks_.back().get() + nameBlockUsed_;
    name.copy(place, name.size());
    place[name.size()] = '\0';
    if (fileCount_ % FilesPerBlock == 0)
        fileBlocks_.push_back(std::make_unique<ListedFile[]>(FilesPerBlock));
    ListedFile& file = fileBlocks_.back()[fileCount_ % FilesPerBlock];
    file.identity = identity;
    file.nameAt = static_cast<std::uint32_t>((nameBlocks_.size() - 1) << 16 | nameBlockUsed_);
    nameBlockUsed_ += name.size() + 1;
    ++fileCount_;
}

std::size_t DirectoryListing::Find(std::string_view name) const {
    if (nextGuess_ < fileCount_ && FileName(nextGuess_) == name)
        return nextGuess_++;
    if (byName_.size() != fileCount_) {
        byName_.resize(fileCount_);
        std::iota(byName_.begin(), byName_.end(), 0u);
        std::sort(byName_.begin(), byName_.end(),
                  [this](std::uint32_t a, std::uint32_t b) { return FileName(a) < FileName(b); });
    }
    const auto at =
        std::lower_bound(byName_.begin(), byName_.end(), name,
                         [this](std::uint32_t place, std::string_view n) { return FileName(place) < n; });
    if (at == byName_.end() || FileName(*at) != name)
        return std::string_view::npos;
    nextGuess_ = *at + 1;
    return *at;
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
    if (reader.Error() != 0)
        return SystemFailure(reader.Error());
    return listing;
}

Outcome ForEachChangedFile(const DirectoryListing& listing,
                           const std::function<void(std::size_t, const IdentityNow&)>& changed) {
    DirectoryReader reader(listing.Directory());
    if (!reader.IsOpen())
        return SystemFailure(reader.Error());
    for (std::size_t i = 0; i < listing.FileCount(); ++i) {
        struct stat st {};
        IdentityNow now;
        if (::fstatat(reader.Fd(), listing.FileCName(i), &st, 0) == 0) {
            now.present = S_ISREG(st.st_mode);
            now.identity = IdentityOf(st);
        } else if (errno != ENOENT && errno != ELOOP && errno != ENOTDIR) {
            return SystemFailure(errno);  // there, but cannot be looked at: nothing can be told of it
        }
        if (!now.present || now.identity != listing.Identity(i))
            changed(i, now);
    }
    return Succeeded();
}

}  // namespace keepsafe
