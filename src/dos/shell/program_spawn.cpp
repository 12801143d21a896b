/*
 * Starts an outside program without waiting for it, and turns its wait status into a result once
 * the caller has reaped it. SpawnProgram returns a SpawnedProgram that carries the pid and the
 * words file. The caller passes that same object to FinishSpawned, which says the words, or to
 * ForgetWords, which drops them.
 */
#include "dos/shell/program_spawn.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dos/kernel/dos_failure.h"
#include "dos/shell/program_start.h"
#include "dos/shell/redirection_files.h"
#include "host/child_process.h"
#include "host/child_start.h"
#include "host/scratch.h"
#include "host/write_all.h"

namespace keepsafe {

namespace {

constexpr std::size_t WordsKept = 64 * 1024;

}  // namespace

SpawnedProgram SpawnProgram(CommandSession& session, const ProgramRun& run) {
    SpawnedProgram spawned;
    spawned.executable = run.executable.Str();
    // Closes its descriptors when this function returns; by then the forked child has its own
    // copies.
    RedirectionFiles files(session.paths, run.redirections);
    if (const std::optional<std::string>& problem = files.Problem()) {
        session.console.WriteConsole(*problem + "\r\n");
        spawned.result = {true, session.errorLevel};
        return spawned;
    }
    const ProgramStart start(session, run, files);
    // Its words never go straight to the terminal, where a page stands: a file of ours, said once
    // it has ended.
    spawned.wordsFd = OpenNamelessScratch("words");
    if (!run.note.empty())
        TellOrKeep(session.terminal, run.note);
    const ForkedChild child = ForkChild(start.WithErrors(spawned.wordsFd));
    if (child.pid < 0)
        start.ForkFailed(child.forkError);
    if (const ChildFailure failure = ReadChildReport(child.reportFd); failure.step != 0) {
        int status = 0;
        // This child will never run the program, so it is reaped here and the caller gets no pid
        // to wait for. EINTR only means that a signal came first.
        while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
        }
        // Safe to dereference: NotStarted returns nothing only for step 0, which the test above
        // rules out.
        spawned.result = *start.NotStarted(session, failure);
        return spawned;
    }
    spawned.pid = child.pid;
    return spawned;
}

CommandResult FinishSpawned(CommandSession& session, SpawnedProgram& spawned, int status) {
    if (spawned.wordsFd >= 0) {
        const std::string words = ReadFromStart(spawned.wordsFd, WordsKept);
        ::close(spawned.wordsFd);
        // With -1 here, a later ForgetWords cannot close a number that has since been reused.
        spawned.wordsFd = -1;
        if (!words.empty() && session.terminal.KeepsProgramWords()) {
            session.terminal.ProgramSaid(words);
        } else if (!words.empty()) {
            session.terminal.HandOver();
            WriteAll(STDERR_FILENO, words.data(), words.size());
            session.terminal.TakeBack();
        }
    }
    CommandResult result = ProgramEnded(session, status);
    result.programRan = true;
    spawned.pid = -1;
    return result;
}

void ForgetWords(SpawnedProgram& spawned) {
    if (spawned.wordsFd >= 0)
        ::close(spawned.wordsFd);
    spawned.wordsFd = -1;
}

}  // namespace keepsafe
