// TAPE RESTORE through GNU tar: the tape read once and judged by the tape room as it streams, fed to
// tar, and the whole of it one transaction.
#include "dos/kernel/dos_failure.h"
#include "dos/programs/host_equivalents.h"
#include "dos/programs/tape_command.h"
#include "dos/programs/tape_transaction.h"
#include "host/child_process.h"
#include "tape/tape_feed.h"
#include "tape/tape_listing.h"

namespace keepsafe {

namespace {

// What became of the tree, after the words of a failure that came once the restore had begun.
std::string AfterUndoing(const TapeTransaction& transaction, const PutBackReport& back) {
    if (!back.problem)
        return "the BBS is as it was before the restore";
    return "the BBS could not be put back whole: " + *back.problem + "; " + transaction.JournalPath().Str() +
           " names the files kept, and the next start of KeepSafe puts them back";
}

// A restore that failed: everything tar wrote put back, then the failure named with what became of
// the tree (a failure before anything was written is named alone, as it was).
CommandResult Undone(CommandSession& session, TapeTransaction& transaction, CommandResult result,
                     std::string failure, bool tellUser = true) {
    const PutBackReport back = transaction.Undo();
    if (back.anything || back.problem)
        failure += (failure.empty() ? "" : "; ") + AfterUndoing(transaction, back);
    if (tellUser && !failure.empty())
        TellUser(session, "TAPE: " + failure + "\n");
    if (!failure.empty())
        result.problem = failure;
    if (result.errorLevel == 0)
        result.errorLevel = 2;  // tar's code for a fatal error
    session.errorLevel = result.errorLevel;
    return result;
}

// tar's failure in words: its ERRORLEVEL, or the signal that killed it.
std::string TarFailure(const CommandResult& result, const HostPath& directory) {
    const std::string why = !result.programFound ? std::string("tar could not be run")
                            : result.signal != 0
                                ? "tar was killed by " + SignalWords(result.signal)
                                : "tar ended with ERRORLEVEL " + std::to_string(result.errorLevel);
    return FailureText("Tape restore failed", directory.Shown(), why);
}

// TAPE RESTORE source destination: the whole tape into the destination's directory, over the files
// that are there (/O). A tape is outside input: it is read once, each member judged by the tape room
// as it streams, and handed to tar through a pipe; a member refused stops tar's input and fails
// the restore. The restore is one transaction (tape_transaction.h): what tar writes over is kept
// before tar is handed it, and any failure puts the tree back as it was. tar extracts without
// setuid, setgid or world-write bits, removes a file before it puts the tape's in its place (never
// writing through a link standing there), keeps a BBS directory that is a link to another disk a
// link, and the owners the tape records come back only where they exist here. A destination the
// tape's first directory would nest in is refused with its own ERRORLEVEL, named by the caller.
}  // namespace

CommandResult RestoreTape(CommandSession& session, const CommandLine& command,
                          const std::string& destination) {
    const HostPath tape = TapeDevice(session);
    HostPath directory;
    if (auto refused = TapePlace(session, destination, tape, "Tape restore failed", directory))
        return *refused;
    TapeTransaction transaction(session.paths.CurrentHostDirectory(), directory);
    TapeRestoreJob job{tape, directory, session.configuredDirectories};
    job.beforeHandedOn = [&transaction](const std::vector<TapeMember>& members) {
        return transaction.Cover(members);
    };
    job.eachPiece = [&transaction](std::string_view piece) { transaction.Fed(piece); };
    CommandResult result;
    const TapeRestoreEnd end = RestoreFromTape(job, [&](int tapeInput) {
        HostToolRun run;
        run.arguments = {"-x", "-f", "-", "--force-local", "-C", directory.Str()};
        run.arguments.insert(run.arguments.end(),
                             {"--no-same-permissions", "--no-same-owner", "--keep-directory-symlink"});
        run.fileMask = 002;  // with --no-same-permissions: no setuid, setgid or world-write bit comes back
        run.inputFd = tapeInput;
        result = RunHostTool(session, "tar", run, command.redirections);
    });
    if (end.refusal && end.problem == TapeProblemKind::NestsTheTree) {
        const std::string refused =
            FailureText("Tape restore refused", directory.Shown(), end.refusal->reason);
        return Undone(session, transaction, CommandResult{true, TapeWouldNestLevel}, refused, false);
    }
    // A tar that failed stopped reading because it failed: its failure is the one named.
    const bool tarFailed = !result.programFound || result.errorLevel != 0;
    if (end.refusal && !(end.tarStoppedReading && tarFailed)) {
        const TapeRefusal& refusal = *end.refusal;
        return Undone(session, transaction, CommandResult{},
                      FailureText(refusal.operation, refusal.path, refusal.reason));
    }
    if (tarFailed)
        return Undone(session, transaction, result, TarFailure(result, directory));
    if (!end.owned.empty())
        GiveOwnersBack(directory, end.owned);
    std::optional<std::string> wrong = transaction.ReadBack();
    if (!wrong)
        if (const Outcome marked = transaction.MarkWhole(); !marked)
            wrong =
                "cannot write the journal " + transaction.JournalPath().Str() + " (" + marked.Reason() + ")";
    if (wrong)
        return Undone(session, transaction, result,
                      FailureText("Tape restore failed", directory.Shown(), *wrong));
    return result;
}

}  // namespace keepsafe
