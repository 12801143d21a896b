/*
 * Prepares all that a child needs before the fork, and turns a failed start or a wait status into
 * an exception or a CommandResult. A caller builds a ProgramStart, forks with the setup from
 * WithErrors, and then asks NotStarted about the child's report. ProgramEnded comes last, once the
 * child is reaped.
 */
#include "dos/shell/program_start.h"

#include <sys/wait.h>

#include <cerrno>
#include <cstring>

#include "dos/kernel/dos_failure.h"
#include "host/child_process.h"

namespace keepsafe {

namespace {

bool IsLackOfResources(int error) {
    return error == EAGAIN || error == ENOMEM || error == E2BIG;
}

}  // namespace

ProgramStart::ProgramStart(const CommandSession& session, const ProgramRun& run,
                           const RedirectionFiles& files)
    : run_(run),
      arguments_(run.arguments),
      environment_(ProgramEnvironment(session)),
      directory_(run.hostDirectory.Empty() ? session.paths.CurrentHostDirectory().Str()
                                           : run.hostDirectory.Str()) {
    if (arguments_.empty())
        arguments_.push_back(run.executable.Str());
    argv_ = PointersTo(arguments_);
    envp_ = PointersTo(environment_);
    // setup_ borrows from run and from this object's own members, so run must outlive this object
    // and the vectors must not change from here on.
    setup_.executable = run.executable.CStr();
    setup_.held = run.heldFd;
    setup_.argv = argv_.data();
    setup_.envp = envp_.data();
    setup_.directory = directory_.c_str();
    setup_.input = run.inputFd >= 0 ? run.inputFd : files.Input();
    setup_.output = run.outputFd >= 0 ? run.outputFd : files.Output();
    setup_.fileMask = run.fileMask;
}

ChildSetup ProgramStart::WithErrors(int errors) const {
    ChildSetup setup = setup_;
    setup.errors = errors;
    return setup;
}

void ProgramStart::ForkFailed(int error) const {
    throw DosFailure(FailureText("Cannot run program", run_.executable.Str(), std::strerror(error)));
}

std::optional<CommandResult> ProgramStart::NotStarted(CommandSession& session,
                                                      const ChildFailure& failure) const {
    if (failure.step == 0)
        return std::nullopt;
    // Tested before the lack of resources, so ENOMEM on entering the directory still reads "Path
    // not found".
    if (failure.step == 1)
        throw DosFailure(FailureText("Path not found", directory_, std::strerror(failure.error)));
    if (IsLackOfResources(failure.error))
        ForkFailed(failure.error);
    return BadCommand(session);
}

CommandResult ProgramEnded(CommandSession& session, int status) {
    // Exit code 3 gives ERRORLEVEL 3 and signal 0; an end by SIGKILL gives 255 and signal 9. A
    // program may also exit with 255, so only signal tells the two apart.
    session.errorLevel = WIFEXITED(status) ? WEXITSTATUS(status) : 255;
    CommandResult result{true, session.errorLevel};
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return result;
}

}  // namespace keepsafe
