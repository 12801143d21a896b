// Any bytes as a tape: the tar reader must end, give each member's data within what was read, and
// judge each member it gives; a damaged tape is a failure, never a crash or a read past the input.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "tape/tape_verdict.h"
#include "tape/tar_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = ::memfd_create("tape", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    if (::write(fd, data, size) != static_cast<ssize_t>(size) || ::lseek(fd, 0, SEEK_SET) != 0) {
        ::close(fd);
        return 0;
    }
    keepsafe::TarReader reader(fd, 2048);
    keepsafe::TapeMember member;
    keepsafe::TapeShape shape;
    std::uint64_t given = 0;
    for (int k = 0; k < 1000; ++k) {
        const keepsafe::Result<bool> next = reader.Next(member);
        if (!next || !next.Value())
            break;
        static_cast<void>(keepsafe::JudgeMember(member, shape));
        for (keepsafe::Result<std::string_view> piece = reader.NextPiece(); piece && !piece->empty();
             piece = reader.NextPiece())
            given += piece->size();
        if (given > size || reader.Offset() > size)
            __builtin_trap();
    }
    ::close(fd);
    return 0;
}
