#include "restore/tape_restore.h"

#include "console/screen.h"
#include "host/child_process.h"
#include "host/host_files.h"
#include "program/run_summary.h"
#include "restore/restore_signals.h"
#include "tape/tape_feed.h"
#include "transaction/journal_end.h"

namespace keepsafe {

std::string TapeRestoreCommand(const std::string& arg2) {
    return "TAPE RESTORE \\*.* " + arg2 + "\\*.* " + " /O /S /V=";
}

namespace {

// "C:\RG (/srv/bbs/RG)": the directory restored into as given, and where it leads.
std::string RestoreTarget(ProgramContext& ctx) {
    const std::string given = TypedArg2(ctx.args);
    const char letter = ctx.dos.Paths().CurrentDriveLetter();
    const std::string shown = !given.empty() ? given : letter != 0 ? std::string(1, letter) + ":\\" : "/";
    try {
        const HostPath host = ctx.dos.Paths().Resolve(given.empty() ? "\\" : given);
        return host.Str() == shown ? shown : shown + " (" + host.Str() + ")";
    } catch (const DosFailure&) {
        return shown;
    }
}

// A signal that came while the tape program ran: whatever it restored put back from its journal
// (a tape program that failed has put it back already), then the signal's own ending.
void EndIfSignalled(ProgramContext& ctx, HeldSignals& signals, const HostPath& journal,
                    const std::string& tape) {
    const int signal = signals.Caught();
    if (signal == 0)
        return;
    const PutBackReport back = UndoJournal(journal);
    const std::string words =
        "the restore was ended by " + SignalWords(signal) + "; " +
        (!back.problem ? std::string("the BBS is as it was before the restore")
                       : "the BBS could not be put back whole: " + *back.problem + "; " + journal.Str() +
                             " names the files kept, and the next start of KeepSafe puts them back");
    PlaceCursorBelowPage(ctx.console);
    WriteLine(ctx.console, "KeepSafe: " + words);
    ctx.dos.EndProgram(ExitBySignal(signal),
                       RunReport{{},
                                 "KeepSafe: tape restore STOPPED: " + tape + " into " + RestoreTarget(ctx) +
                                     ": " + words + ", " + RunSeconds(ctx.dos)});
}

}  // namespace

void TapeRestore(ProgramContext& ctx) {
    const std::string command = TapeRestoreCommand(TypedArg2(ctx.args));
    // Cleared in the Screen's colours as the earlier pages left them (yellow on blue); the
    // tape program writes and asks on the screen itself.
    ClearScreen(ctx.console);
    // The tape program leaves the journal of a tape it restored and read back whole: the restore
    // is one transaction, made whole only here, once no signal came while it ran.
    const HostPath journal = ctx.dos.Paths().CurrentHostDirectory().Child(RestoreJournalName);
    HeldSignals signals(ctx.dos.Signals());
    const CommandResult result = ctx.dos.RunCommand(command);
    const std::string tape = TapeOf(ctx.dos).Str();
    EndIfSignalled(ctx, signals, journal, tape);
    // A destination the tape would nest in ("RG" restored into C:\RG) is a wrong command line: the
    // line goes below the screen as it stands.
    if (result.programFound && result.errorLevel == TapeWouldNestLevel && result.problem) {
        PlaceCursorBelowPage(ctx.console);
        WriteLine(ctx.console, "KeepSafe: " + *result.problem);
        ctx.dos.EndProgram(ExitWrongSetup, RunReport{{},
                                                     "KeepSafe: tape restore REFUSED: " + tape + " into " +
                                                         RestoreTarget(ctx) + ": " + *result.problem + ", " +
                                                         RunSeconds(ctx.dos)});
    }
    // Nothing is shown, whatever the tape program did; only the exit code tells, and the summary
    // line of a transcript.
    bool restored = result.programFound && result.errorLevel == 0;
    std::string why = result.problem         ? *result.problem
                      : !result.programFound ? std::string("the tape program was not found")
                                             : "ERRORLEVEL " + std::to_string(result.errorLevel);
    std::string notes;
    if (restored && PathExists(journal)) {
        const Result<Journal> written = ReadJournal(journal);
        if (!written || !written.Value().whole) {
            // A tape program that ended well but did not say it read the tape back whole.
            const PutBackReport back = UndoJournal(journal);
            restored = false;
            why = "the tape program did not read the tape back whole; " +
                  (!back.problem ? std::string("the BBS is as it was before the restore")
                                 : "the BBS could not be put back whole: " + *back.problem);
        } else if (const Outcome whole = CommitJournal(journal); !whole) {
            notes = "the files kept while it ran are not all removed: " + whole.Reason();
        }
    }
    if (!notes.empty())
        ctx.dos.EndProgram(
            ExitDoneWithNotes,
            RunReport{{},
                      "KeepSafe: tape restore: " + tape + " restored into " + RestoreTarget(ctx) +
                          ", with notes: " + notes + ", " + RunSeconds(ctx.dos)});
    const std::string summary = restored ? "KeepSafe: tape restore: " + tape + " restored into " +
                                               RestoreTarget(ctx) + ", " + RunSeconds(ctx.dos)
                                         : "KeepSafe: tape restore FAILED: " + tape + " into " +
                                               RestoreTarget(ctx) + ": " + why + ", " + RunSeconds(ctx.dos);
    ctx.dos.EndProgram(restored ? ExitDone : ExitFailed, RunReport{{}, summary});
}

}  // namespace keepsafe
