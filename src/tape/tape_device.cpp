/*
 * Tells tape drives from tape files and handles each in its own way. A drive is written directly
 * and can be wound back; a file is written under the temporary name WrittenTape gives and renamed
 * by PutTapeInPlace once it counts. The checks return a reason, or nothing when there is no
 * objection, and RefusedPlace joins two of them into one refusal.
 */
#include "tape/tape_device.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mtio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host/host_files.h"
#include "host/result.h"

namespace keepsafe {

// Decided by the spelling alone, without looking at the disk, so a drive that does not exist is
// still a drive here.
bool IsTapeDrive(const HostPath& tape) {
    return tape.Str().compare(0, 5, "/dev/") == 0;
}

HostPath TapeNamed(const std::string& value, const HostPath& currentDirectory) {
    if (value.empty())
        return HostPath("/dev/st0");
    return value[0] != '/' ? currentDirectory.Child(value) : HostPath(value);
}

HostPath WrittenTape(const HostPath& tape) {
    if (IsTapeDrive(tape))
        return tape;
    const HostPath temporary = TemporaryTape(tape);
    // A temporary left standing is removed before tar writes; a failed removal is not reported
    // here.
    if (PathExists(temporary))
        static_cast<void>(RemoveFile(temporary));
    return temporary;
}

HostPath TemporaryTape(const HostPath& tape) {
    // SAVE.TAR becomes SAVE.TA$, and SAVE.TA$ becomes SAVE.TA$$. The path must not be empty, since
    // back() needs a character.
    std::string name = tape.Str();
    // A tape whose name ends in '$' already gets one more, so that its temporary is never itself.
    if (name.back() == '$')
        name += '$';
    else
        name.back() = '$';
    return HostPath(name);
}

Outcome PutTapeInPlace(const HostPath& temporary, const HostPath& tape) {
    const Outcome renamed = RenameFile(temporary, tape);
    // The directory is flushed so that the new name outlasts a crash; after a failed rename there
    // is nothing to flush.
    return renamed ? FlushDirectory(tape.Parent()) : renamed;
}

std::optional<std::string> WhyNotTheWholeSystem(const HostPath& directory) {
    if (RealPlace(directory).Str() != "/")
        return std::nullopt;
    return "the drive's root is the whole system; map the BBS's drive in KEEPSAFE_DRIVES (for example "
           "C=/srv/bbs)";
}

std::optional<std::string> WhyNoTape(const HostPath& tape) {
    struct stat st {};
    // stat follows links, so a link to a tape device passes as one. A missing file is no
    // objection, a missing drive is.
    const bool there = ::stat(tape.CStr(), &st) == 0;
    if (IsTapeDrive(tape)) {
        if (!there)
            return "there is no tape drive of that name; set TAPE to the tape device or to a file";
        if (!S_ISCHR(st.st_mode))
            return "it is not a tape device";
        return std::nullopt;
    }
    if (there && !S_ISREG(st.st_mode))
        return "it is neither a tape device nor a file";
    return std::nullopt;
}

std::optional<std::string> WhyNotWoundBack(const HostPath& tape) {
    if (!IsTapeDrive(tape))
        return std::nullopt;
    // O_NONBLOCK keeps the open from waiting for a drive that is not ready.
    const int fd = ::open(tape.CStr(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct mtop rewind {};
    rewind.mt_op = MTREW;
    rewind.mt_count = 1;
    // The error is kept before close, which may overwrite errno.
    const int error = fd < 0 ? errno : ::ioctl(fd, MTIOCTOP, &rewind) == 0 ? 0 : errno;
    if (fd >= 0)
        ::close(fd);
    if (error == 0)
        return std::nullopt;
    if (error == ENOTTY || error == EINVAL)
        return "it is not a tape drive that can be wound back";
    return "it cannot be wound back (" + SystemFailure(error).reason + ")";
}

std::optional<TapeRefusal> RefusedPlace(const HostPath& directory, const HostPath& tape,
                                        const std::string& failed) {
    // The directory is judged first, so a whole-system root is refused whatever the tape is.
    if (std::optional<std::string> whole = WhyNotTheWholeSystem(directory))
        return TapeRefusal{"Tape refused", "/", std::move(*whole)};
    if (std::optional<std::string> noTape = WhyNoTape(tape))
        return TapeRefusal{failed, tape.Str(), std::move(*noTape)};
    return std::nullopt;
}

}  // namespace keepsafe
