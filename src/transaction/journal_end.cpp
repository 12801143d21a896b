/*
 * Ends a restore in one of two ways: UndoJournal has the kept files put back, CommitJournal has
 * them removed. In both the journal is unlinked only after that work has succeeded, so a run that
 * fails earlier still leaves it on the disk to start from. Directory times are written last,
 * because removing a name from a directory changes its modification time.
 */
#include "transaction/journal_end.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "host/host_files.h"

namespace keepsafe {

namespace {

// The times of each directory, taken now, to be put back once what it holds of ours is gone.
std::vector<DirectoryTimes> TimesOf(const std::vector<HostPath>& directories) {
    // A path that is missing, or is a link and not a directory itself, is left out. One listed
    // twice does no harm, as both entries are taken before anything changes.
    std::vector<DirectoryTimes> times;
    for (const HostPath& directory : directories) {
        struct stat st {};
        if (::lstat(directory.CStr(), &st) == 0 && S_ISDIR(st.st_mode))
            times.push_back({directory.Str(), st.st_atim, st.st_mtim});
    }
    return times;
}

// Failures are passed over: a time that cannot be set does not turn a finished undo or commit into
// a failed one.
void PutTimesBack(const std::vector<DirectoryTimes>& times) {
    for (const DirectoryTimes& each : times) {
        const struct timespec both[2] = {each.accessed, each.modified};
        static_cast<void>(::utimensat(AT_FDCWD, each.path.c_str(), both, AT_SYMLINK_NOFOLLOW));
    }
}

}  // namespace

PutBackReport UndoJournal(const HostPath& path) {
    if (!PathExists(path))
        return {};
    const Result<Journal> journal = ReadJournal(path);
    // An unreadable journal is reported and left in place, with the tree untouched.
    if (!journal) {
        PutBackReport report;
        report.problem = "cannot read the journal " + path.Str() + " (" + journal.Reason() + ")";
        return report;
    }
    return UndoJournal(journal.Value(), path);
}

PutBackReport UndoJournal(const Journal& journal, const HostPath& path) {
    PutBackReport report = PutBack(journal);
    // The journal must outlive a failed undo, since it is the record a further attempt needs.
    if (report.problem)
        return report;
    // The directory's times as the steps found them (by its own name or, for a configured link, by
    // the directory it leads to), once the journal is gone from it.
    const HostPath holder = path.Parent();
    const std::string resolved = RealPlace(holder).Str();
    std::vector<DirectoryTimes> times;
    for (const JournalStep& step : journal.steps) {
        for (const StandingState& standing : step.states)
            if (standing.path == holder.Str() || standing.path == resolved)
                times.push_back({standing.path, standing.state.accessed, standing.state.modified});
        for (const DirectoryTimes& each : step.times)
            if (each.path == holder.Str())
                times.push_back(each);
    }
    // A journal already gone counts as removed here, whereas CommitJournal reports it as a
    // failure.
    if (::unlink(path.CStr()) != 0 && errno != ENOENT)
        report.problem = "cannot remove the journal " + path.Str() + " (" + SystemFailure(errno).reason + ")";
    static_cast<void>(FlushDirectory(holder));
    PutTimesBack(times);
    return report;
}

Outcome CommitJournal(const HostPath& path) {
    const Result<Journal> journal = ReadJournal(path);
    if (!journal)
        return Failure{"cannot read the journal " + path.Str() + " (" + journal.Reason() + ")"};
    // Without the W line the kept files may still be needed for an undo, so nothing is removed.
    if (!journal.Value().whole)
        return Failure{"the journal " + path.Str() + " does not say the restore was read back whole"};
    std::vector<HostPath> holders{path.Parent()};
    for (const std::string& folder : journal.Value().keptFolders)
        holders.push_back(HostPath(folder).Parent());
    // Taken before RemoveKeptFolders, which changes the directories the folders stand in.
    const std::vector<DirectoryTimes> times = TimesOf(holders);
    if (const Outcome removed = RemoveKeptFolders(journal.Value()); !removed)
        return removed;
    if (::unlink(path.CStr()) != 0)
        return SystemFailure(errno);
    // The result is held back so that the times are restored even when the flush fails.
    const Outcome flushed = FlushDirectory(path.Parent());
    PutTimesBack(times);
    return flushed;
}

}  // namespace keepsafe
