#pragma once
// An off-site copy of a complete set, through rclone and the sysop's own rclone configuration (S3,
// B2, SFTP, a NAS, ...): the six archives copied to REMOTE:PATH/YYYYMMDD/ (the name the set gets
// when it is kept at the destination: the day its MAIN.KSA was made, YYYYMMDD.002 ... for a second
// set of one day), checked there (size and hash where the remote keeps one, else read back), and
// as many nights kept there as at the destination. The copy is made in a folder no night can be
// named (KEEPSAFE.TMP-...), checked there and only then renamed to its night; such a folder a run
// broken off left is removed by the next. KeepSafe never sees a credential: rclone's configuration
// holds them.
#include <cstddef>
#include <string>
#include <vector>

#include "host/host_path.h"
#include "host/result.h"
#include "store/rclone.h"

namespace keepsafe {

struct OffsiteRun {
    RcloneSettings rclone;    // its time limit is the one the whole copy may take
    std::string remote;       // REMOTE:PATH
    unsigned keep = 1;        // nights the remote keeps, tonight's included
    RcloneProgress progress;  // rclone's progress, a line at a time
};

struct OffsiteResult {
    std::string folder;              // REMOTE:PATH/YYYYMMDD/, once it is named
    std::size_t archives = 0;        // in the set
    Outcome checked = Failure{};     // copied and checked there; or why not
    std::vector<std::string> notes;  // for the notes below the completion page: what was left or removed
    // The line for the rows below the completion page and the summary line.
    std::string Line() const;
};

// The result of an off-site copy that was never begun, for the reason given.
OffsiteResult OffsiteNotBegun(const std::string& reason);

// Copies the archives (names in directory) off site and checks them there.
OffsiteResult CopyOffsite(const OffsiteRun& run, const HostPath& directory,
                          const std::vector<std::string>& archives);

}  // namespace keepsafe
