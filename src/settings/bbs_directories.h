#pragma once
// The six BBS directories named in KEEPSAFE.CFG, and the file-presence probe.
#include <string>

#include "dos/dos_services.h"

namespace keepsafe {

// In configuration-file order; each without a trailing backslash, as the sysop wrote it.
struct BbsDirectories {
    std::string MainDir, MsgsDir, DataDir, MiscDir, LogsDir, MenuDir;
};

constexpr int ConfigChannel = 51;

// Opens KEEPSAFE.CFG on channel 51 and reads its first six entries; the file stays open.
// Fewer than six entries is a DosFailure.
BbsDirectories ReadBbsDirectories(DosServices& dos);

// Present when the file has a length above zero. Opens on the lowest free channel (creating the
// file when the name has no entry at all, never through a symbolic link), measures, closes; a
// zero-length file counts as absent, and is deleted only when the probe made it. A symbolic link to
// nothing is absent, and a link is never deleted.
bool FileExists(DosServices& dos, const std::string& name);

}  // namespace keepsafe
