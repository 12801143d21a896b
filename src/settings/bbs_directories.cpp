#include "settings/bbs_directories.h"

namespace keepsafe {

BbsDirectories ReadBbsDirectories(DosServices& dos) {
    dos.OpenInput("KEEPSAFE.CFG", ConfigChannel);
    BbsDirectories dirs;
    dirs.MainDir = dos.ReadField(ConfigChannel);
    dirs.MsgsDir = dos.ReadField(ConfigChannel);
    dirs.DataDir = dos.ReadField(ConfigChannel);
    dirs.MiscDir = dos.ReadField(ConfigChannel);
    dirs.LogsDir = dos.ReadField(ConfigChannel);
    dirs.MenuDir = dos.ReadField(ConfigChannel);
    return dirs;
}

bool FileExists(DosServices& dos, const std::string& name) {
    const int channel = dos.LowestFreeChannel();
    const ProbeOutcome probe = dos.ProbeBinary(name, channel);
    if (!probe.opened)
        return false;  // a link to nothing
    const std::int64_t length = dos.FileLength(channel);
    dos.CloseFile(channel);
    if (length == 0) {
        // Only what the probe itself made goes again (it made it with O_EXCL, so no other program
        // had it): an empty file that was there may be one another program has just truncated to
        // write it anew, and a link to one stays too.
        if (probe.created)
            dos.DeleteFile(name);
        return false;
    }
    return true;
}

}  // namespace keepsafe
