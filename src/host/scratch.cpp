/*
 * Makes uniquely named files and directories from a mkstemp template and ties their removal to the
 * objects that hold them. Both ways of filling a ScratchFile go through Create, which records the
 * path, and end in ClosedAfterWriting, which closes the descriptor. The nameless file has no such
 * object: its caller owns the descriptor.
 */
#include "host/scratch.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "host/directory_reader.h"
#include "host/write_all.h"

namespace keepsafe {

namespace {

constexpr std::size_t Piece = 64 * 1024;

}  // namespace

std::string ScratchName(const std::string& kind) {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    return std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/keepsafe-" + kind + "-XXXXXX";
}

int OpenNamelessScratch(const std::string& kind) {
    // mkostemp writes the chosen letters over the X's, so name must be a writable string, and
    // unlink then gets the real name.
    std::string name = ScratchName(kind);
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0)
        ::unlink(name.c_str());
    return fd;
}

std::string ReadFromStart(int fd, std::size_t limit) {
    std::string text;
    char buffer[8192];
    while (text.size() < limit) {
        const std::size_t want = std::min(sizeof buffer, limit - text.size());
        // pread takes its own offset, so the place where the descriptor stands neither matters nor
        // moves.
        const ssize_t n = ::pread(fd, buffer, want, static_cast<off_t>(text.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

ScratchFile::~ScratchFile() {
    if (!path_.Empty())
        ::unlink(path_.CStr());
}

Result<int> ScratchFile::Create() {
    std::string name = ScratchName("list");
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return SystemFailure(errno);
    // Set only once the file exists, so that the destructor has nothing to remove after a failure.
    path_ = HostPath(name);
    return fd;
}

Outcome ScratchFile::Write(std::string_view bytes) {
    const Result<int> fd = Create();
    if (!fd)
        return fd.Why();
    return ClosedAfterWriting(fd.Value(), WriteAll(fd.Value(), bytes.data(), bytes.size()));
}

Outcome ScratchFile::WriteInPieces(const std::function<bool(std::string& piece)>& more) {
    const Result<int> fd = Create();
    if (!fd)
        return fd.Why();
    std::string piece;
    piece.reserve(Piece + 4096);
    bool written = true;
    while (written && more(piece)) {
        if (piece.size() >= Piece) {
            // With 40,000 bytes added per call, the second call makes 80,000, past 65,536, and all
            // of them go out together.
            written = WriteAll(fd.Value(), piece.data(), piece.size());
            piece.clear();
        }
    }
    // What is left below 64 KB, with anything the last call added before it gave false.
    if (written)
        written = WriteAll(fd.Value(), piece.data(), piece.size());
    return ClosedAfterWriting(fd.Value(), written);
}

ScratchDirectory::~ScratchDirectory() {
    if (path_.Empty())
        return;
    // The files go first, since rmdir removes only an empty directory.
    for (const std::string& name : EntryNames(path_)) ::unlink(path_.Child(name).CStr());
    ::rmdir(path_.CStr());
}

Outcome ScratchDirectory::Make(const std::string& kind) {
    std::string name = ScratchName(kind);
    if (::mkdtemp(name.data()) == nullptr)
        return SystemFailure(errno);
    path_ = HostPath(name);
    return Succeeded();
}

}  // namespace keepsafe
