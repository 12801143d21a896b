#pragma once
// The pieces every run's summary line is made of, for a transcript's last line.
#include <cstdint>
#include <string>

#include "dos/dos_services.h"

namespace keepsafe {

// "2,905": a count with its thousands apart.
std::string GroupedCount(std::uint64_t count);
// "14 s": the whole seconds since the program started, its start-up pauses included.
std::string RunSeconds(DosServices& dos);
// "12.3 MB"
std::string Megabytes(std::uint64_t bytes);
// The tape as the TAPE program finds it: $TAPE (a name without a directory in the current
// directory), /dev/st0 without it.
HostPath TapeOf(DosServices& dos);
// "/srv/tape.tar, 12.3 MB": the tape and, for a tape that is a file, its size.
std::string TapeWords(DosServices& dos);

}  // namespace keepsafe
