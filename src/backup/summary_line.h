#pragma once
// The one line a backup's transcript ends with, for a mail subject or tail -1 from cron.
#include <cstdint>
#include <string>

namespace keepsafe {

struct BackupSummary {
    std::string option;  // "-M1"
    std::size_t archives = 0;
    std::uint64_t bytes = 0;
    std::string destination;  // as the sysop gave it
    std::string hostDestination;
    double seconds = 0;
    std::size_t notes = 0;
    std::string offsite;  // the off-site copy's line, when one was made
};

// "KeepSafe: -M1 backup complete: 6 archives, 49.2 MB, C:\BACKUP\ (/mnt/backup/nightly/), 14 s, 1 note"
std::string CompleteSummaryLine(const BackupSummary& summary);
// "KeepSafe: -M1 backup FAILED at LOGS.KSA: <reason>; last night's set kept"
std::string FailedSummaryLine(const std::string& option, const std::string& archive,
                              const std::string& reason, const std::string& kept);
// "KeepSafe: -M1 backup STOPPED by SIGTERM: last night's set kept"
std::string StoppedSummaryLine(const std::string& option, int signal, const std::string& kept);

}  // namespace keepsafe
