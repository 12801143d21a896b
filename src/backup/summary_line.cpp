/*
 * Builds the closing line of a run as plain text from the arguments alone, in a complete, a failed
 * and a stopped form, leaving out most optional parts when they are empty.
 */
#include "backup/summary_line.h"

#include "host/child_process.h"
#include "program/run_summary.h"

namespace keepsafe {

namespace {

// Zero takes the plural: 0 gives "0 archives", 1 gives "1 archive".
std::string Count(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

std::string CompleteSummaryLine(const BackupSummary& summary) {
    std::string line = "KeepSafe: " + summary.option +
                       " backup complete: " + Count(summary.archives, "archive", "archives") + ", " +
                       Megabytes(summary.bytes) + ", " + summary.destination;
    if (!summary.hostDestination.empty() && summary.hostDestination != summary.destination)
        line += " (" + summary.hostDestination + ")";
    // Adding 0.5 before the cast cuts off the fraction rounds to the nearest second: 13.5 becomes
    // 14, 13.4 becomes 13.
    line += ", " + std::to_string(static_cast<long long>(summary.seconds + 0.5)) + " s";
    if (summary.notes > 0)
        line += ", " + Count(summary.notes, "note", "notes");
    if (!summary.offsite.empty())
        line += "; " + summary.offsite;
    return line;
}

std::string FailedSummaryLine(const std::string& option, const std::string& archive,
                              const std::string& reason, const std::string& kept) {
    // The tape backup passes an empty archive, which drops " at " as well as the name.
    return "KeepSafe: " + option + " backup FAILED" + (archive.empty() ? "" : " at " + archive) + ": " +
           reason + (kept.empty() ? "" : "; " + kept);
}

std::string StoppedSummaryLine(const std::string& option, int signal, const std::string& kept) {
    // Unlike in the failed form, kept is joined unconditionally, so an empty one would leave the
    // line ending in ": ".
    return "KeepSafe: " + option + " backup STOPPED by " + SignalName(signal) + ": " + kept;
}

}  // namespace keepsafe
