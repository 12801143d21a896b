#pragma once
// Where a tape may go. A tape under /dev must be a tape drive (a character device), never a file
// made on the device file system; anything else is a file, written through a temporary beside it
// and renamed over it only once it reads back, so that a failed tape never costs the last one.
// Each question gives the reason for its failure line, or nothing when the tape may be used.
#include <optional>
#include <string>

#include "host/host_path.h"
#include "host/result.h"

namespace keepsafe {

// A path under /dev: a tape drive, written and read in place.
bool IsTapeDrive(const HostPath& tape);
// The tape that TAPE names (empty: /dev/st0; a relative name in the current directory).
HostPath TapeNamed(const std::string& value, const HostPath& currentDirectory);
// The name a tape that is a file is written under until it reads back: its last character '$' (a
// '$' added to a name that ends in one: never the tape's own name).
HostPath TemporaryTape(const HostPath& tape);
// Where tar writes the tape: the drive itself, or the file's temporary, a left-over one of a run
// broken off removed first.
HostPath WrittenTape(const HostPath& tape);
// The tape file's temporary, read back whole, renamed over the tape and the rename flushed to disk.
Outcome PutTapeInPlace(const HostPath& temporary, const HostPath& tape);
// The Linux root as a drive's root is the whole system, other disks and /proc included: a tape of
// it (or restored into it) is never what the sysop meant. Nothing for any other directory.
std::optional<std::string> WhyNotTheWholeSystem(const HostPath& directory);
// A drive that is missing or no character device; a file that is there but no regular file;
// nothing for a tape that may be used.
std::optional<std::string> WhyNoTape(const HostPath& tape);
// A drive wound back to the start of the tape: the tape restored must be the very tape listed, and
// a drive that does not rewind on its own (/dev/nst0) would give the second reading the next file
// on the tape. A file is read from its start each time. Nothing when it is wound back.
std::optional<std::string> WhyNotWoundBack(const HostPath& tape);

// A refusal in the parts of its failure line: "<operation>: <path> (<reason>)".
struct TapeRefusal {
    std::string operation, path, reason;
};
// The first of the two above for a tape run on directory and tape; failed names the run
// ("Tape backup failed").
std::optional<TapeRefusal> RefusedPlace(const HostPath& directory, const HostPath& tape,
                                        const std::string& failed);

}  // namespace keepsafe
