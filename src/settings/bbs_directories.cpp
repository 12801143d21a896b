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
        // What the probe made goes again, as does an empty file; a link to one stays.
        if (probe.created || probe.plainFile)
            dos.DeleteFile(name);
        return false;
    }
    return true;
}

}  // namespace keepsafe
