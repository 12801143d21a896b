#include "archive/live_compare.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "archive/inflate.h"
#include "host/side_by_side.h"

namespace keepsafe {

namespace {

constexpr std::size_t Piece = 256 * 1024;

// The descriptor is closed however the read ends.
struct OpenFile {
    int fd = -1;
    ~OpenFile() {
        if (fd >= 0)
            ::close(fd);
    }
};

// Whether fd is still the file listed: a regular file of the same identity; modified, when given,
// gets its modification time in seconds.
bool StillListed(int fd, const FileIdentity& listed, std::int64_t* modified = nullptr) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || IdentityOf(st) != listed)
        return false;
    if (modified != nullptr)
        *modified = static_cast<std::int64_t>(st.st_mtime);
    return true;
}

LiveRead ReadOne(int directory, const char* name, const FileIdentity& listed, std::uint32_t recorded,
                 std::vector<unsigned char>& buffer) {
    OpenFile file;
    // Never through a link, never waiting on a FIFO put in the file's place.
    file.fd = ::openat(directory, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file.fd < 0) {
        if (errno == ELOOP)
            return {LiveReading::ThroughLink, 0};
        if (errno == ENOENT || errno == ENOTDIR)
            return {LiveReading::Changed, 0};
        return {LiveReading::Unreadable, errno};
    }
    if (!StillListed(file.fd, listed))
        return {LiveReading::Changed, 0};
    std::uint32_t crc = Crc32(0, nullptr, 0);
    for (std::uint64_t left = listed.size; left > 0;) {
        const ssize_t got =
            ::read(file.fd, buffer.data(), static_cast<std::size_t>(std::min<std::uint64_t>(left, Piece)));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return {LiveReading::Unreadable, errno};
        if (got == 0)
            return {LiveReading::Changed, 0};  // shorter than listed: written since
        crc = Crc32(crc, buffer.data(), static_cast<std::size_t>(got));
        left -= static_cast<std::uint64_t>(got);
    }
    // Written while it was read: what was read is no one state of the file.
    std::int64_t modified = -1;
    if (!StillListed(file.fd, listed, &modified))
        return {LiveReading::Changed, 0};
    return {crc == recorded ? LiveReading::Same : LiveReading::Differs, 0, modified};
}

// The problem of one file read again that is not Same.
void AddLiveProblem(const DirectoryListing& listing, std::size_t place, const LiveRead& read,
                    Problems& problems) {
    if (read.reading == LiveReading::Same)
        return;
    const std::string name(listing.FileName(place));
    switch (read.reading) {
        case LiveReading::Same:
            break;
        case LiveReading::Differs:
            problems.Add(ProblemKind::DiffersFromFile, name,
                         name + ": its archived data differs from the file, which did not change", place);
            break;
        case LiveReading::Changed:
            problems.Add(ProblemKind::ChangedSince, name,
                         name + " changed after it was archived, and was not compared with it", place);
            break;
        case LiveReading::ThroughLink:
            problems.Add(ProblemKind::ThroughLink, name,
                         name + " is a symbolic link, and was not compared with what it leads to", place);
            break;
        case LiveReading::Unreadable:
            problems.Add(ProblemKind::FileUnreadable, name,
                         name + " cannot be read again to be compared (" + std::strerror(read.error) + ")",
                         place);
            break;
    }
}

}  // namespace

std::vector<LiveRead> ReadLiveFiles(const DirectoryListing& listing, const std::vector<HeldFile>& held) {
    constexpr unsigned MostThreads = 4;
    constexpr std::size_t FilesWorthAThread = 256;  // fewer are read sooner than a thread starts
    constexpr std::size_t FilesARun = 32;
    std::vector<LiveRead> reads(held.size());
    if (held.empty())
        return reads;
    std::optional<DirectoryReader> reopened;
    int directory = listing.Fd();
    if (directory < 0) {
        reopened.emplace(listing.Directory());
        if (!reopened->IsOpen()) {
            std::fill(reads.begin(), reads.end(), LiveRead{LiveReading::Unreadable, reopened->Error()});
            return reads;
        }
        directory = reopened->Fd();
    }
    // The listing's lookups keep a place of their own: each file's name and identity are taken
    // here, on one thread, before the threads read.
    struct Target {
        const char* name;
        FileIdentity identity;
    };
    std::vector<Target> targets;
    targets.reserve(held.size());
    std::uint64_t bytes = 0;
    for (const HeldFile& file : held) {
        targets.push_back({listing.FileCName(file.place), listing.Identity(file.place)});
        bytes += targets.back().identity.size;
    }
    const unsigned threads =
        ThreadsWorth(MostThreads, 1 + held.size() / FilesWorthAThread + bytes / (8 * Piece));
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        std::vector<unsigned char> buffer(Piece);
        for (std::size_t from; (from = next.fetch_add(FilesARun)) < held.size();) {
            for (std::size_t i = from; i < std::min(from + FilesARun, held.size()); ++i)
                reads[i] = ReadOne(directory, targets[i].name, targets[i].identity, held[i].crc, buffer);
        }
    };
    WorkSideBySide(threads, work);
    return reads;
}

void CompareWithLiveFiles(const DirectoryListing& listing, const ExpectedFiles& expected,
                          Problems& problems) {
    std::vector<HeldFile> run;
    for (std::size_t from = 0;;) {
        expected.HeldRun(from, run, LiveFilesARun);
        if (run.empty())
            return;
        const std::vector<LiveRead> reads = ReadLiveFiles(listing, run);
        for (std::size_t i = 0; i < run.size(); ++i)
            AddLiveProblem(listing, run[i].place, reads[i], problems);
    }
}

}  // namespace keepsafe
