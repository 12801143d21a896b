#include "dos/shell/program_spawn.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dos/kernel/dos_failure.h"
#include "dos/shell/redirection_files.h"
#include "host/child_process.h"
#include "host/child_start.h"
#include "host/scratch.h"
#include "host/write_all.h"

namespace keepsafe {

namespace {

constexpr std::size_t WordsKept = 64 * 1024;

bool IsLackOfResources(int error) {
    return error == EAGAIN || error == ENOMEM || error == E2BIG;
}

}  // namespace

SpawnedProgram SpawnProgram(CommandSession& session, const ProgramRun& run) {
    SpawnedProgram spawned;
    spawned.executable = run.executable.Str();
    RedirectionFiles files(session.paths, run.redirections);
    if (const std::optional<std::string>& problem = files.Problem()) {
        session.console.WriteConsole(*problem + "\r\n");
        spawned.result = {true, session.errorLevel};
        return spawned;
    }
    std::vector<std::string> arguments = run.arguments;
    if (arguments.empty())
        arguments.push_back(run.executable.Str());
    std::vector<char*> argv = PointersTo(arguments);
    std::vector<std::string> environment = ProgramEnvironment(session);
    std::vector<char*> envp = PointersTo(environment);
    const std::string directory =
        run.hostDirectory.Empty() ? session.paths.CurrentHostDirectory().Str() : run.hostDirectory.Str();
    // Its words never go straight to the terminal, where a page stands: a file of ours, said once
    // it has ended.
    spawned.wordsFd = OpenNamelessScratch("words");
    if (!run.note.empty())
        TellOrKeep(session.terminal, run.note);

    ChildSetup setup;
    setup.executable = run.executable.CStr();
    setup.held = run.heldFd;
    setup.argv = argv.data();
    setup.envp = envp.data();
    setup.directory = directory.c_str();
    setup.input = run.inputFd >= 0 ? run.inputFd : files.Input();
    setup.output = run.outputFd >= 0 ? run.outputFd : files.Output();
    setup.errors = spawned.wordsFd;
    setup.fileMask = run.fileMask;
    const ForkedChild child = ForkChild(setup);
    if (child.pid < 0)
        throw DosFailure(
            FailureText("Cannot run program", run.executable.Str(), std::strerror(child.forkError)));
    const pid_t pid = child.pid;
    const ChildFailure failure = ReadChildReport(child.reportFd);
    if (failure.step != 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (failure.step == 1)
            throw DosFailure(FailureText("Path not found", directory, std::strerror(failure.error)));
        if (IsLackOfResources(failure.error))
            throw DosFailure(
                FailureText("Cannot run program", run.executable.Str(), std::strerror(failure.error)));
        spawned.result = BadCommand(session);
        return spawned;
    }
    spawned.pid = pid;
    return spawned;
}

CommandResult FinishSpawned(CommandSession& session, SpawnedProgram& spawned, int status) {
    if (spawned.wordsFd >= 0) {
        const std::string words = ReadFromStart(spawned.wordsFd, WordsKept);
        ::close(spawned.wordsFd);
        spawned.wordsFd = -1;
        if (!words.empty() && session.terminal.KeepsProgramWords()) {
            session.terminal.ProgramSaid(words);
        } else if (!words.empty()) {
            session.terminal.HandOver();
            WriteAll(STDERR_FILENO, words.data(), words.size());
            session.terminal.TakeBack();
        }
    }
    session.errorLevel = WIFEXITED(status) ? WEXITSTATUS(status) : 255;
    CommandResult result{true, session.errorLevel};
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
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
