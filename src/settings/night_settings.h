#pragma once
// The settings a nightly backup takes from its environment, beside KEEPSAFE.CFG: how many nights
// a destination keeps, and where an off-site copy goes. None set: one night, no copy, as ever.
#include <optional>
#include <string>

#include "dos/dos_services.h"

namespace keepsafe {

struct NightSettings {
    unsigned keep = 1;                // KEEPSAFE_KEEP: sets kept at the destination, tonight's included
    std::string offsite;              // KEEPSAFE_OFFSITE: an rclone REMOTE:PATH; empty for none
    double offsiteSeconds = 30 * 60;  // KEEPSAFE_OFFSITE_TIMEOUT: the time the copy may take
    // KEEPSAFE_JOBS: the archivers a night runs at once, at most; 0 (not set): as many as the
    // machine has cores and memory for. 1: one directory at a time.
    unsigned jobs = 0;
    static constexpr unsigned MostKept = 999;
    static constexpr unsigned MostJobs = 64;
};

// Whether a name is rclone's REMOTE:PATH (a remote's name of two or more characters before the
// colon, or rclone's ":backend:path"), never a DOS path such as "C:\BACKUP".
bool IsRemoteName(const std::string& name);

// The settings as the environment gives them; a value that is no whole number in its range is a
// DosFailure naming the variable and what it must be.
NightSettings ReadNightSettings(const DosServices& dos);

}  // namespace keepsafe
