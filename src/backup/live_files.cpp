#include "backup/live_files.h"

#include <algorithm>
#include <cctype>

#include "dos/kernel/dos_failure.h"
#include "host/host_files.h"

namespace keepsafe {

namespace {

std::string Shown(const std::string& shownDirectory, std::string_view name) {
    return HostPath("/", shownDirectory).Child(name).Shown();
}

// Presence is tested first, since a deleted file has no size to compare. The smaller size is
// always taken from the larger: 1000 bytes before and 2981 now give "grew by 1981 bytes". A
// changed file of equal size falls through to "rewritten".
std::string WhatHappened(const FileIdentity& before, const IdentityNow& now) {
    if (!now.present)
        return "deleted";
    if (now.identity.size > before.size)
        return "grew by " + std::to_string(now.identity.size - before.size) + " bytes";
    if (now.identity.size < before.size)
        return "shrank by " + std::to_string(before.size - now.identity.size) + " bytes";
    return "rewritten";
}

// zip's temporary: "zi" and six letters or digits, as mkstemp makes them.
bool IsZipTemporary(std::string_view name) {
    return name.size() == 8 && name.compare(0, 2, "zi") == 0 &&
           std::all_of(name.begin() + 2, name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// KeepSafe's own transcript, appended into this directory by the sysop's cron line: the one file the
// backup knows it writes itself. It grows as the pages are written, while it is archived and after;
// it is kept as the archiver read it, and its growth costs no note.
bool IsOwnTranscript(const DirectoryListing& listing, std::size_t place) {
    return IsStandardOutput(listing.Directory().Child(listing.FileName(place)));
}

}  // namespace

bool IsArjTemporary(std::string_view name) {
    // The length test comes first, so that indexes 9 and 10 exist; the match is case-sensitive.
    return name.size() == 11 && name.compare(0, 9, "ARJTEMP.$") == 0 &&
           std::isdigit(static_cast<unsigned char>(name[9])) != 0 &&
           std::isdigit(static_cast<unsigned char>(name[10])) != 0;
}

bool ChangedFiles::Holds(std::size_t place) const {
    // Binary search needs ascending places, and Add only appends, so places must be added in the
    // listing's order.
    return std::binary_search(places_.begin(), places_.end(), place);
}

ChangedFiles FilesChangedWhileArchived(const DirectoryListing& listing, const std::string& shownDirectory,
                                       std::vector<std::string>& notes) {
    ChangedFiles changed;
    const Outcome looked = ForEachChangedFile(listing, [&](std::size_t place, const IdentityNow& now) {
        changed.Add(place);
        if (now.present && IsOwnTranscript(listing, place))
            return;
        notes.push_back("changed while archived: " + Shown(shownDirectory, listing.FileName(place)) + " (" +
                        WhatHappened(listing.Identity(place), now) + ")");
    });
    if (!looked)
        throw DosFailure(FailureText("Access denied", shownDirectory, looked.Reason()));
    return changed;
}

bool NoteNotCompared(const DirectoryListing& listing, const std::string& shownDirectory,
                     const ArchiveProblem& problem, const ChangedFiles& changed,
                     std::vector<std::string>& notes) {
    if (changed.Holds(problem.expected))
        return true;  // changed while archived: noted already
    // Changed after the look again: KeepSafe's own transcript does as a matter of course.
    if (problem.kind != ProblemKind::ThroughLink && IsOwnTranscript(listing, problem.expected))
        return true;
    const std::string shown = Shown(shownDirectory, listing.FileName(problem.expected));
    if (problem.kind == ProblemKind::ThroughLink)
        notes.push_back("not compared with its archived data: " + shown +
                        " (a symbolic link, which is not followed)");
    else
        notes.push_back("changed after it was archived: " + shown + " (not compared with its archived data)");
    return true;
}

void NoteStaleTemporaries(const DirectoryListing& listing, const std::string& shownDirectory,
                          bool arjArchives, std::vector<std::string>& notes) {
    for (std::size_t i = 0; i < listing.FileCount(); ++i) {
        const std::string_view name = listing.FileName(i);
        if (IsZipTemporary(name))
            notes.push_back("left by an archiver that was broken off: " + Shown(shownDirectory, name) +
                            " (not KeepSafe's to delete)");
        else if (IsArjTemporary(name))
            notes.push_back("left by an archiver that was broken off: " + Shown(shownDirectory, name) +
                            (arjArchives
                                 ? " (not KeepSafe's to delete; arj leaves a file of that name out of "
                                   "its archive)"
                                 : " (not KeepSafe's to delete)"));
    }
}

}  // namespace keepsafe
