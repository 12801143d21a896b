#include "restore/restore_recovery.h"

#include <unistd.h>

#include <cerrno>

#include "console/screen.h"
#include "host/host_files.h"
#include "host/run_lock.h"
#include "transaction/journal.h"
#include "transaction/journal_end.h"

namespace keepsafe {

namespace {

// The journal's work finished; the words for the line, or the failure.
Result<std::string> Finish(const HostPath& path, const Journal& journal) {
    if (journal.whole) {
        if (const Outcome removed = RemoveKeptFolders(journal); !removed)
            return removed.Why();
        if (::unlink(path.CStr()) != 0 && errno != ENOENT)
            return SystemFailure(errno);
        static_cast<void>(FlushDirectory(path.Parent()));
    } else if (const PutBackReport back = UndoJournal(path); back.problem) {
        // The journal goes once the tree is as it was, and the main directory gets its times back.
        return Failure{*back.problem};
    }
    return std::string(journal.whole
                           ? "KeepSafe: the restore before this run was whole; the files it kept\n"
                             "while it ran are removed"
                           : "KeepSafe: the restore before this run was broken off, and is undone:\n"
                             "the BBS is as it was before that restore");
}

}  // namespace

void FinishBrokenRestore(ProgramContext& ctx) {
    const HostPath main = ctx.dos.Paths().CurrentHostDirectory();
    const HostPath path = main.Child(RestoreJournalName);
    if (!PathExists(path))
        return;
    // A restore at work right now holds the BBS's lock: its journal is its own.
    Result<RunLock> lock = LockDirectory(main);
    if (!lock && lock.Error() == EWOULDBLOCK)
        return;
    const Result<Journal> journal = ReadJournal(path);
    const Result<std::string> done =
        journal ? Finish(path, journal.Value()) : Result<std::string>(journal.Why());
    if (done) {
        const std::string& words = done.Value();
        WriteLine(ctx.console, words.substr(0, words.find('\n')));
        WriteLine(ctx.console, words.substr(words.find('\n') + 1));
        return;
    }
    WriteLine(ctx.console, "KeepSafe: the restore before this run was broken off and cannot be undone: " +
                               done.Reason() + "; " + path.Str() + " names the files it kept");
    ctx.dos.EndProgram(ExitFailed);
}

}  // namespace keepsafe
