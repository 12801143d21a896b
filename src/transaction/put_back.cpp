// Undoing a restore from its journal, and clearing away the kept files of a whole one.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "host/directory_reader.h"
#include "host/host_files.h"
#include "transaction/journal.h"
#include "transaction/keep.h"

namespace keepsafe {

namespace {

void Note(PutBackReport& report, const std::string& what, const std::string& reason) {
    if (!report.problem)
        report.problem = what + " (" + reason + ")";
}

// What a step made goes: its files, then its directories from the innermost out.
void RemoveMade(const JournalStep& step, PutBackReport& report) {
    for (const std::string& name : step.madeFiles) {
        struct stat st {};
        if (::lstat(name.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode) ? ::rmdir(name.c_str()) != 0 : ::unlink(name.c_str()) != 0)
            Note(report, "cannot remove " + name, SystemFailure(errno).reason);
        else
            report.anything = true;
    }
    for (auto made = step.madeDirectories.rbegin(); made != step.madeDirectories.rend(); ++made) {
        if (::rmdir(made->c_str()) == 0)
            report.anything = true;
        else if (errno != ENOENT)
            Note(report, "cannot remove the directory " + *made, SystemFailure(errno).reason);
    }
}

// A kept folder and whatever it still holds (the files in it are ours alone: links and copies).
Outcome RemoveFolder(const std::string& folder) {
    const HostPath path(folder);
    if (!PathExists(path))
        return Succeeded();
    for (const std::string& name : EntryNames(path)) {
        if (::unlink(path.Child(name).CStr()) != 0 && errno != ENOENT)
            return SystemFailure(errno);
    }
    if (::rmdir(path.CStr()) != 0 && errno != ENOENT)
        return SystemFailure(errno);
    return FlushDirectory(path.Parent());
}

}  // namespace

PutBackReport PutBack(const Journal& journal) {
    PutBackReport report;
    for (auto step = journal.steps.rbegin(); step != journal.steps.rend(); ++step) {
        RemoveMade(*step, report);
        for (const KeptEntry& entry : step->kept) {
            const Outcome back = PutBackFile(entry, report.anything);
            if (!back)
                Note(report, "cannot put back " + entry.live, back.Reason());
        }
    }
    // Only an empty folder goes: a file that could not be put back stays in it, for the next try.
    if (!report.problem) {
        for (const std::string& folder : journal.keptFolders) {
            const Outcome removed = RemoveFolder(folder);
            if (!removed)
                Note(report, "cannot remove " + folder, removed.Reason());
        }
    }
    // The directories' modes and owners, then every directory's times, as they were: the files
    // put back and removed in them moved their times.
    for (auto step = journal.steps.rbegin(); step != journal.steps.rend(); ++step)
        for (const StandingState& standing : step->states) {
            const Outcome set = PathExists(HostPath(standing.path))
                                    ? ApplyState(HostPath(standing.path), standing.state)
                                    : Succeeded();
            if (!set)
                Note(report, "cannot put back the mode, owner and times of " + standing.path, set.Reason());
        }
    for (const JournalStep& step : journal.steps)
        for (const DirectoryTimes& times : step.times) {
            const struct timespec both[2] = {times.accessed, times.modified};
            if (::utimensat(AT_FDCWD, times.path.c_str(), both, AT_SYMLINK_NOFOLLOW) != 0 && errno != ENOENT)
                Note(report, "cannot set the times of " + times.path, SystemFailure(errno).reason);
        }
    return report;
}

Outcome RemoveKeptFolders(const Journal& journal) {
    for (const std::string& folder : journal.keptFolders) {
        const Outcome removed = RemoveFolder(folder);
        if (!removed)
            return Failure{"cannot remove " + folder + " (" + removed.Reason() + ")"};
    }
    return Succeeded();
}

}  // namespace keepsafe
