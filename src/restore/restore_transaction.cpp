/*
 * Makes a restore undoable by noting in a journal what a step will make and replace before it
 * happens. Begin must come first, then KeepStep for a step before that step writes, and at the end
 * either Undo or Commit. KeepStep keeps the replaced files in a folder that FolderFor finds or
 * makes on the target's file system. Undo works from the journal on the disk alone, while Commit
 * removes the folders gathered in journal_.
 */
#include "restore/restore_transaction.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include "host/host_files.h"
#include "transaction/journal_end.h"
#include "transaction/keep.h"

namespace keepsafe {

namespace {

constexpr std::size_t JournalPiece = 64 * 1024;  // a step's lines written at a time

// Notes a directory once however many members pass through it. seen takes the path before the
// look, so one that is missing or a link is not looked at again either.
void AddTimes(JournalStep& step, std::set<std::string>& seen, const HostPath& directory) {
    struct stat st {};
    if (!seen.insert(directory.Str()).second || ::lstat(directory.CStr(), &st) != 0 || !S_ISDIR(st.st_mode))
        return;
    step.times.push_back({directory.Str(), st.st_atim, st.st_mtim});
}

// The directories a step makes, outermost first: those of the target not there, then its members'.
std::vector<std::string> MadeDirectories(const SetStep& step) {
    std::vector<std::string> made;
    if (!step.targetMissing.empty()) {
        std::vector<std::string> levels;
        // The climb collects the innermost first and is turned round below: /a/b/c, /a/b becomes
        // /a/b, /a/b/c, the order in which directories can be made.
        for (HostPath up = step.target; up.Str().size() >= step.targetMissing.size(); up = up.Parent())
            levels.push_back(up.Str());
        made.assign(levels.rbegin(), levels.rend());
    }
    for (const std::string& way : step.madeDirectories) made.push_back(step.target.Child(way).Str());
    return made;
}

}  // namespace

Outcome RestoreTransaction::Begin() {
    if (const Outcome made = file_.Create(JournalPath()); !made)
        return Failure{"cannot make the journal " + JournalPath().Str() + " (" + made.Reason() + ")"};
    // Set as soon as the journal exists, so Undo still acts when writing the times fails, but does
    // nothing when the journal could not be made.
    begun_ = true;
    JournalStep times;
    std::set<std::string> seen;
    AddTimes(times, seen, main_);
    for (const SetStep& step : set_.steps) {
        // A target not there has no times to note; the parent of its outermost missing level is
        // the directory that will gain an entry.
        AddTimes(times, seen,
                 step.targetMissing.empty() ? step.target : HostPath(step.targetMissing).Parent());
        for (const Member& member : step.members) {
            const std::size_t slash = member.name.rfind('/');
            for (std::size_t at = member.name.find('/'); at != std::string::npos && at <= slash;
                 at = member.name.find('/', at + 1))
                AddTimes(times, seen, step.target.Child(member.name.substr(0, at)));
        }
    }
    return file_.Append(StepLines(times));
}

Result<HostPath> RestoreTransaction::FolderFor(const SetStep& step) {
    struct stat target {
    }, main{};
    if (::stat(step.target.CStr(), &target) != 0 || ::stat(main_.CStr(), &main) != 0)
        return SystemFailure(errno);
    const auto there = folders_.find(target.st_dev);
    if (there != folders_.end())
        return there->second;
    // A hard link cannot cross file systems, so a target on another device than the main directory
    // gets the folder inside itself.
    const HostPath folder = (target.st_dev == main.st_dev ? main_ : step.target).Child(KeptFolderName);
    // One standing there already is not this restore's, and never taken for it.
    struct stat standing {};
    if (::lstat(folder.CStr(), &standing) == 0)
        return Failure{folder.Str() + " stands there already, and is not this restore's"};
    // Written down before it is made: a kill between the two leaves nothing unnamed.
    journal_.keptFolders.push_back(folder.Str());
    if (const Outcome noted = file_.Append(FolderLine(folder.Str())); !noted)
        return noted.Why();
    if (const Outcome made = MakeKeptFolder(folder); !made)
        return Failure{"cannot make " + folder.Str() + " (" + made.Reason() + ")"};
    folders_.emplace(target.st_dev, folder);
    return folder;
}

Outcome RestoreTransaction::KeepStep(std::size_t index) {
    const SetStep& step = set_.steps[index];
    JournalStep head;
    head.madeDirectories = MadeDirectories(step);
    // The step's lines written a piece at a time as its members come (a step of a hundred thousand
    // files would otherwise hold all their names twice over), then flushed once.
    std::string lines = StepLines(head);
    std::vector<KeptEntry> kept;
    std::optional<HostPath> folder;
    Outcome written = Succeeded();
    for (std::size_t n = 0; n < step.members.size() && written; ++n) {
        const Member member = step.members[n];
        struct stat st {};
        // A member landing on a name that differs in case gets two lines: README.TXT onto
        // readme.txt notes README.TXT as made and readme.txt as kept.
        if (member.there.empty() || member.there != member.name)
            lines += MadeFileLine(step.target.Child(member.name).Str());
        if (lines.size() >= JournalPiece) {
            written = file_.Write(lines);
            lines.clear();
        }
        if (member.there.empty() || ::lstat(step.target.Child(member.there).CStr(), &st) != 0)
            continue;
        if (!folder) {
            Result<HostPath> made = FolderFor(step);
            if (!made)
                return made.Why();
            folder = made.Value();
        }
        // Step and member index make the name, as 2.17 for member 17 of step 2, so files of the
        // same name from different directories or steps cannot collide in a shared folder.
        const HostPath keptAs = folder->Child(std::to_string(index) + "." + std::to_string(n));
        kept.push_back({step.target.Child(member.there).Str(), keptAs.Str(), StateOf(st)});
    }
    for (const KeptEntry& entry : kept) lines += KeptLine(entry);
    if (written)
        written = file_.Append(lines);
    if (!written)
        return Failure{"cannot write the journal " + JournalPath().Str() + " (" + written.Reason() + ")"};
    // Live files are touched only from here on, when the journal already names each one and where
    // it is kept.
    for (const KeptEntry& entry : kept) {
        bool copied = false;
        if (const Outcome done = KeepFile(HostPath(entry.live), HostPath(entry.kept), copied); !done)
            return Failure{"cannot keep " + entry.live + " (" + done.Reason() + ")"};
    }
    if (folder)
        return FlushDirectory(*folder);
    return Succeeded();
}

PutBackReport RestoreTransaction::Undo() {
    if (!begun_)
        return {};
    // What the journal says on the disk is what is undone, as the next start would undo it.
    file_.Close();
    begun_ = false;
    return UndoJournal(JournalPath());
}

Outcome RestoreTransaction::Commit() {
    // The whole line must be in the journal before the kept files go: otherwise a kill in between
    // would leave a journal asking for files no longer there. The journal itself goes last, as it
    // names the folders still to be removed.
    if (const Outcome noted = file_.Append(WholeLine()); !noted)
        return noted;
    journal_.whole = true;
    if (const Outcome removed = RemoveKeptFolders(journal_); !removed)
        return removed;
    file_.Close();
    begun_ = false;
    if (::unlink(JournalPath().CStr()) != 0)
        return SystemFailure(errno);
    return FlushDirectory(main_);
}

}  // namespace keepsafe
