#pragma once
// The tape restored by a tar that reads it from a pipe (tar -x -f -) fed from this process's one
// reading of the tape, judged as it streams. A tape that is a file is read through first, judged and
// its room measured before tar starts, and must be the very same file (device, inode, size, time)
// when it is read again for tar; a drive is wound back and read once, its room measured as its
// members come. A member refused stops the feed: tar reads the end of its input and is waited for,
// and the restore fails.
#include <sys/stat.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_path.h"
#include "tape/tape_device.h"
#include "tape/tape_problem.h"
#include "tape/tar_reader.h"

namespace keepsafe {

// The ERRORLEVEL of the tape program for a destination the tape would nest in (its first directory
// is the destination's own name), which the restore names below its page.
constexpr int TapeWouldNestLevel = 4;

struct TapeRestoreJob {
    HostPath tape, tree;
    std::vector<HostPath> configured;  // the six BBS directories
    // Before tar is handed a member, what it may write over is kept. For a tape file every member
    // of the judging pass at once, before tar starts, and then each again as it is fed; for a drive
    // each as it comes. Words ("it ..." for a refusal of the tape, else the failure) stop the
    // restore; nothing lets it go on.
    std::function<std::optional<std::string>(const std::vector<TapeMember>&)> beforeHandedOn{};
    // Each piece of the data of the member handed on last, as it is fed to tar.
    std::function<void(std::string_view)> eachPiece{};
};

struct TapeRestoreEnd {
    std::optional<TapeRefusal> refusal;        // why the restore failed before or while tar ran
    std::optional<TapeProblemKind> problem{};  // of a member refused
    bool extracted = false;                    // tar was started
    bool tarStoppedReading = false;            // tar took no more of the tape before its end
    std::vector<TapeMember> owned{};           // as root: the owners to give back after tar
};

// extract runs tar with the file descriptor as its standard input, to its end.
TapeRestoreEnd RestoreFromTape(const TapeRestoreJob& job, const std::function<void(int)>& extract);

// What tells a tape file from one put in its place; equal when it is the same file, unchanged.
struct TapeIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified {};
};
TapeIdentity TapeIdentityOf(const struct stat& st);
bool operator==(const TapeIdentity& a, const TapeIdentity& b);

}  // namespace keepsafe
