#pragma once
// An off-site copy of a complete set, through rclone and the sysop's own rclone configuration (S3,
// B2, SFTP, a NAS, ...): the six archives copied to REMOTE:PATH/YYYYMMDD.NNN/, checked there (size
// and hash where the remote keeps one, else read back), and as many nights kept there as at the
// destination. KeepSafe never sees a credential: rclone's configuration holds them.
#include <functional>
#include <string>
#include <vector>

#include "host/host_path.h"

namespace keepsafe {

struct OffsiteRun {
    std::string rclone;                    // the host path of rclone; empty when it is not installed
    std::vector<std::string> environment;  // what rclone starts with
    std::string remote;                    // REMOTE:PATH
    unsigned keep = 1;                     // nights the remote keeps, tonight's included
    double seconds = 30 * 60;              // the time the whole copy may take
    std::string today;                     // YYYYMMDD
    // rclone's progress, a line at a time, for a terminal to show as it comes.
    std::function<void(const std::string&)> progress;
};

struct OffsiteResult {
    bool checked = false;  // copied and checked
    std::string folder;    // REMOTE:PATH/YYYYMMDD.NNN/
    std::string line;      // for the rows below the completion page and the summary line
};

// Copies the archives (names in directory) off site and checks them there.
OffsiteResult CopyOffsite(const OffsiteRun& run, const HostPath& directory,
                          const std::vector<std::string>& archives);

}  // namespace keepsafe
