#pragma once
// Where a tape may go. A tape under /dev must be a tape drive (a character device), never a file
// made on the device file system; anything else is a file, written through a temporary beside it
// and renamed over it only once it reads back, so that a failed tape never costs the last one.
// Each question gives the reason for its failure line, or nothing when the tape may be used.
#include <string>

#include "host/host_path.h"
#include "host/result.h"

namespace keepsafe {

// A path under /dev: a tape drive, written and read in place.
bool IsTapeDrive(const HostPath& tape);
// The name a tape that is a file is written under until it reads back: its last character '$'.
HostPath TemporaryTape(const HostPath& tape);
// The tape file's temporary, read back whole, renamed over the tape and the rename flushed to disk.
Outcome PutTapeInPlace(const HostPath& temporary, const HostPath& tape);
// The Linux root as a drive's root is the whole system, other disks and /proc included: a tape of
// it (or restored into it) is never what the sysop meant.
std::string WhyNotTheWholeSystem(const HostPath& directory);
// A drive that is missing or no character device; a file that is there but no regular file.
std::string WhyNoTape(const HostPath& tape);
// A drive wound back to the start of the tape: the tape restored must be the very tape listed, and
// a drive that does not rewind on its own (/dev/nst0) would give the second reading the next file
// on the tape. A file is read from its start each time.
std::string WhyNotWoundBack(const HostPath& tape);

}  // namespace keepsafe
